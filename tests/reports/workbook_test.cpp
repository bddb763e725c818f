// The workbook engine: what a template edited in a spreadsheet program
// carries survives a change, rows and columns move with everything that
// points at them, and unreadable files give a clear error.
#include <gtest/gtest.h>

#include <QDate>

#include "reports_support.h"
#include "workbook.h"

namespace {

using reports::Area;
using reports::Workbook;
using reports::WorkbookError;
using namespace reports_test;

// Compares the text AreaName makes of an area, so the name has to be spelled the same way, such as
// A1:D1. A sheet without merges gives false.
bool HasMerge(const Workbook& wb, const std::string& name) {
  for (const Area& a : wb.merges())
    if (reports::AreaName(a) == name) return true;
  return false;
}

// A workbook the way Excel leaves it: rich text, an inline string, a shared
// formula, cached results, a calculation chain, a second sheet pointing at
// the first, a conditional format.
Parts EditedInExcel() {
  // C3 holds the text of the shared formula and C4 just its group number, so C4 can be read only
  // by moving B3*2 down one row. A1 is two rich-text runs inside one shared string, while A3 and
  // A4 both point at string 1.
  Parts p = Minimal("Date",
                    "<dimension ref=\"A1:D5\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                    "<cols><col min=\"1\" max=\"1\" width=\"20\" customWidth=\"1\"/>"
                    "<col min=\"2\" max=\"4\" width=\"11\" customWidth=\"1\"/></cols>"
                    "<sheetData>"
                    "<row r=\"1\" ht=\"30\" customHeight=\"1\"><c r=\"A1\" s=\"1\" t=\"s\"><v>0</v></c></row>"
                    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Inline</t></is></c><c r=\"B2\" s=\"2\"><v>1.5</v></c></row>"
                    "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\" s=\"2\"><v>2</v></c>"
                    "<c r=\"C3\"><f t=\"shared\" ref=\"C3:C4\" si=\"0\">B3*2</f><v>4</v></c></row>"
                    "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>1</v></c><c r=\"B4\" s=\"2\"><v>3</v></c>"
                    "<c r=\"C4\"><f t=\"shared\" si=\"0\"/><v>6</v></c></row>"
                    "<row r=\"5\"><c r=\"B5\" s=\"3\"><f>SUM(B2:B4)</f><v>6.5</v></c></row>"
                    "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:D1\"/></mergeCells>"
                    "<conditionalFormatting sqref=\"B2:B4\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
                    "operator=\"greaterThan\"><formula>$B$5</formula></cfRule></conditionalFormatting>"
                    "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>",
                    {"<r><rPr><b/></rPr><t xml:space=\"preserve\">Titlu </t></r><r><t>[UAT]</t></r>", "rand"});
  // Takes the place of the workbook part from Minimal. The second tab is the active one, so a save
  // that resets it to the first can be seen, and the print area ends at row 5, below the place
  // where the test inserts rows.
  p["xl/workbook.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<bookViews><workbookView activeTab=\"1\"/></bookViews>"
      "<sheets><sheet name=\"Date\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Alta\" sheetId=\"2\" r:id=\"rId4\"/></sheets>"
      "<definedNames><definedName name=\"_xlnm.Print_Area\" localSheetId=\"0\">Date!$A$1:$D$5</definedName></definedNames>"
      "<calcPr calcId=\"191029\"/></workbook>";
  // This is a reference into the parts, so the insert edits them in place. Going in before the
  // closing tag keeps the relationships already there, and rId4 has to match the r:id of the
  // second sheet above. Without a closing tag, find would give npos and insert would throw.
  std::string& rels = p["xl/_rels/workbook.xml.rels"];
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
              "Target=\"worksheets/sheet2.xml\"/>"
              "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain\" "
              "Target=\"calcChain.xml\"/>");
  std::string& types = p["[Content_Types].xml"];
  types.insert(types.find("</Types>"),
               "<Override PartName=\"/xl/worksheets/sheet2.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
               "<Override PartName=\"/xl/calcChain.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml\"/>");
  // Date!B5 names the first sheet and has to follow its rows. A2 carries no sheet name, so it is a
  // cell of this sheet and has to stay. The cached 13 is 6.5 * 2 plus an empty cell.
  p["xl/worksheets/sheet2.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
      "<sheetData><row r=\"1\"><c r=\"A1\"><f>Date!B5*2+A2</f><v>13</v></c></row></sheetData></worksheet>";
  // The chain lists B5 as a formula cell, which is no longer true once that formula sits in row 7.
  p["xl/calcChain.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><calcChain xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<c r=\"B5\" i=\"1\"/></calcChain>";
  return p;
}

// Two rows go in before row 3, so old rows 3, 4 and 5 become 5, 6 and 7, while rows 1 and 2 stay.
// The expected values follow from that shift, first read through the cells, then in the XML of the
// saved parts.
TEST(Workbook, KeepsStylesStringsAndMergesOfAnEditedTemplateThroughRowInsertion) {
  const Parts original = EditedInExcel();
  auto wb = Workbook::FromBytes(Zip(original), "model");
  EXPECT_EQ(wb->sheetName(), "Date");
  EXPECT_EQ(wb->text(1, 1), "Titlu [UAT]");
  EXPECT_EQ(wb->text(2, 1), "Inline");
  EXPECT_EQ(wb->formula(4, 3), "B4*2");  // the shared formula, written out

  wb->insertRows(3, 2);
  wb->toBytes();  // saving twice must not move anything twice
  // The checks read a workbook rebuilt from the second save, so they cover what was written, not
  // what was still in memory.
  auto again = Workbook::FromBytes(wb->toBytes(), "rezultat");
  const std::string bytes = again->toBytes();

  EXPECT_EQ(again->text(1, 1), "Titlu [UAT]");
  EXPECT_NE(ZipPart(bytes, "xl/sharedStrings.xml").find("<b/>"), std::string::npos) << "rich text kept";
  // Cells refer to styles by index, so an untouched styles part keeps those indexes meaning the
  // same.
  EXPECT_EQ(ZipPart(bytes, "xl/styles.xml"), original.at("xl/styles.xml"));
  EXPECT_EQ(again->value(2, 2).number, 1.5);
  EXPECT_EQ(again->numberFormat(2, 2), "0.000");
  EXPECT_EQ(again->text(5, 1), "rand");
  EXPECT_EQ(again->formula(5, 3), "B5*2");
  EXPECT_EQ(again->formula(6, 3), "B6*2");
  // The range began in row 2, above the insertion, and ended in row 4, below it. Its end alone
  // moves by two, so the new rows are summed as well.
  EXPECT_EQ(again->formula(7, 2), "SUM(B2:B6)");
  EXPECT_EQ(again->styleIndex(7, 2), 3);
  EXPECT_EQ(again->rowHeight(1), 30);
  EXPECT_EQ(again->columnWidth(1), 20);
  // Column 3 has no col element of its own; its width comes from the span 2 to 4.
  EXPECT_EQ(again->columnWidth(3), 11);
  EXPECT_TRUE(HasMerge(*again, "A1:D1"));

  const std::string sheet = ZipPart(bytes, "xl/worksheets/sheet1.xml");
  // A value right after a formula would be the result from before the change.
  EXPECT_EQ(sheet.find("</f><v>"), std::string::npos) << "no cached formula results";
  EXPECT_NE(sheet.find("sqref=\"B2:B6\""), std::string::npos);
  // Dollar signs hold a reference still when its formula is copied, not when the cell it names
  // moves.
  EXPECT_NE(sheet.find("<formula>$B$7</formula>"), std::string::npos);
  const std::string other = ZipPart(bytes, "xl/worksheets/sheet2.xml");
  EXPECT_NE(other.find("<f>Date!B7*2+A2</f>"), std::string::npos) << other;
  // The one cell of this sheet is a formula, so a value here could only be the stale 13.
  EXPECT_EQ(other.find("<v>"), std::string::npos);
  // A selection flag left on the second sheet would contradict the active tab checked below.
  EXPECT_EQ(other.find("tabSelected"), std::string::npos);
  const std::string book = ZipPart(bytes, "xl/workbook.xml");
  // With the cached results gone, the program that opens the file has to compute the formulas
  // itself.
  EXPECT_NE(book.find("fullCalcOnLoad=\"1\""), std::string::npos);
  EXPECT_NE(book.find("activeTab=\"0\""), std::string::npos);
  EXPECT_NE(book.find("Date!$A$1:$D$7"), std::string::npos) << book;
  // An empty string stands for a part that is not in the archive. Its content type and
  // relationship have to go too, or they would name a part that does not exist.
  EXPECT_TRUE(ZipPart(bytes, "xl/calcChain.xml").empty());
  EXPECT_EQ(ZipPart(bytes, "[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(ZipPart(bytes, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
}

// Row 2 is the block that gets copied or deleted. Below it, D3 sums a range that ends in the
// block, E3 names A2 once absolutely and once relatively, and the merge in row 4 shows whether
// later rows move.
Parts Block() {
  return Minimal("Foaie",
                 "<sheetData>"
                 "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                 "<row r=\"2\" ht=\"20\" customHeight=\"1\"><c r=\"A2\"><v>5</v></c><c r=\"B2\" s=\"1\" t=\"s\"><v>1</v></c>"
                 "<c r=\"C2\" s=\"1\"/><c r=\"D2\" s=\"3\"><f>A2*2</f></c></row>"
                 "<row r=\"3\"><c r=\"D3\"><f>SUM(D1:D2)</f></c><c r=\"E3\"><f>$A$2+A2</f></c></row>"
                 "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>2</v></c></row>"
                 "</sheetData><mergeCells count=\"2\"><mergeCell ref=\"B2:C2\"/><mergeCell ref=\"A4:C4\"/></mergeCells>",
                 {"sus", "bloc", "jos"});
}

TEST(Workbook, RowCopiesCarryValuesFormulasHeightsAndMerges) {
  auto wb = Workbook::FromBytes(Zip(Block()), "bloc");
  // The arguments are the first and last row to copy, the row to insert before, and the number of
  // copies. Inserting before row 2 itself pushes the original down to row 5, so rows 2 to 5 have
  // to look alike.
  wb->insertRowCopies(2, 2, 2, 3);
  for (int r = 2; r <= 5; ++r) {
    EXPECT_EQ(wb->value(r, 1).number, 5) << r;
    EXPECT_EQ(wb->text(r, 2), "bloc") << r;
    EXPECT_EQ(wb->formula(r, 4), "A" + QString::number(r) + "*2") << r;
    EXPECT_EQ(wb->styleIndex(r, 4), 3) << r;
    EXPECT_EQ(wb->rowHeight(r), 20) << r;
    EXPECT_TRUE(HasMerge(*wb, "B" + std::to_string(r) + ":C" + std::to_string(r))) << r;
  }
  // D1 is above the insertion and stays, while D2 has become D5, so the total takes in the three
  // copies.
  EXPECT_EQ(wb->formula(6, 4), "SUM(D1:D5)");
  EXPECT_EQ(wb->formula(6, 5), "$A$5+A5");  // both parts point at the row that moved
  EXPECT_EQ(wb->text(7, 1), "jos");
  EXPECT_TRUE(HasMerge(*wb, "A7:C7"));
  EXPECT_EQ(wb->lastRow(), 7);
}

TEST(Workbook, DeletingRowsAndColumnsShrinksAndBreaksReferences) {
  auto wb = Workbook::FromBytes(Zip(Block()), "bloc");
  // Row 3 becomes row 2. The range D1:D2 loses one end and shrinks to D1:D1, still written with
  // two ends, while a single reference to the deleted row has nothing left to name and turns into
  // #REF!, absolute or not.
  wb->deleteRows(2, 1);
  EXPECT_EQ(wb->formula(2, 4), "SUM(D1:D1)");
  EXPECT_EQ(wb->formula(2, 5), "#REF!+#REF!");
  EXPECT_TRUE(HasMerge(*wb, "A3:C3"));
  EXPECT_FALSE(HasMerge(*wb, "B2:C2"));
  // Column B lies inside the merge A3:C3, which narrows to A3:B3. The sum moves from column D to C
  // together with the cells it adds.
  wb->deleteColumns(2, 1);
  EXPECT_TRUE(HasMerge(*wb, "A3:B3"));
  EXPECT_EQ(wb->formula(2, 3), "SUM(C1:C1)");
}

TEST(Workbook, ColumnCopiesCarryWidthsFormulasAndMerges) {
  Parts p = Minimal("Foaie",
                    "<cols><col min=\"2\" max=\"2\" width=\"9\" customWidth=\"1\"/><col min=\"3\" max=\"3\" width=\"14\" customWidth=\"1\"/></cols>"
                    "<sheetData><row r=\"1\"><c r=\"B1\" t=\"s\"><v>0</v></c><c r=\"C1\" s=\"1\"/></row>"
                    "<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"C2\"><f>B2+A2</f></c><c r=\"D2\"><f>SUM(B2:C2)</f></c></row></sheetData>"
                    "<mergeCells count=\"1\"><mergeCell ref=\"B1:C1\"/></mergeCells>",
                    {"Anul"});
  auto wb = Workbook::FromBytes(Zip(p), "coloane");
  // The copies land in D:E and F:G, and the old column D becomes H, which is column 8.
  wb->insertColumnCopies(2, 3, 4, 2);  // two more copies of B:C after C
  for (int c : {2, 4, 6}) {
    EXPECT_EQ(wb->text(1, c), "Anul") << c;
    EXPECT_EQ(wb->columnWidth(c), 9) << c;
    EXPECT_EQ(wb->columnWidth(c + 1), 14) << c;
    EXPECT_TRUE(HasMerge(*wb, reports::ColumnName(c) + "1:" + reports::ColumnName(c + 1) + "1")) << c;
  }
  // E2 is the copy of C2 two columns to the right, so B2+A2 becomes D2+C2. The reference to A2
  // shifts as well, although column A was not copied.
  EXPECT_EQ(wb->formula(2, 5), "D2+C2");
  EXPECT_EQ(wb->formula(2, 8), "SUM(B2:C2)");  // the insertion is right of its range
}

struct BadCase {
  const char* what;
  // A string and not a char pointer, because a zip archive contains zero bytes.
  std::string bytes;
  // A fragment that has to occur in the error text, not the whole text.
  const char* message;
};

std::vector<BadCase> BadCases() {
  Parts noSheet = Minimal("Foaie", "<sheetData/>");
  // Still a well-formed workbook part, but its sheet list is empty, so it has to fail with a
  // different message from a file that is no workbook.
  noSheet["xl/workbook.xml"] =
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheets/></workbook>";
  // The c element is never closed, so the sheet is not well-formed XML.
  Parts brokenXml = Minimal("Foaie", "<sheetData><row r=\"1\"><c r=\"A1\"></row></sheetData>");
  // An xlsx sheet ends at column XFD and row 1048576, so column ZZZZ here and row 99999999 below
  // are both outside it.
  Parts badCell = Minimal("Foaie", "<sheetData><row r=\"1\"><c r=\"ZZZZ1\"><v>1</v></c></row></sheetData>");
  Parts badRow = Minimal("Foaie", "<sheetData><row r=\"99999999\"/></sheetData>");
  Parts noRels = Minimal("Foaie", "<sheetData/>");
  // The package relationships lead to the workbook part. Without them the file counts as no
  // workbook, even though that part is present.
  noRels.erase("_rels/.rels");
  return {{"not a zip", "just some text", "nu este un registru de calcul"},
          {"empty", "", "nu este un registru de calcul"},
          {"zip without a workbook", Zip({{"a.txt", "x"}}), "nu este un registru de calcul"},
          {"no package relationships", Zip(noRels), "nu este un registru de calcul"},
          {"no worksheet", Zip(noSheet), "nu are nicio foaie"},
          {"damaged sheet", Zip(brokenXml), "deteriorat"},
          {"cell out of the sheet", Zip(badCell), "deteriorat"},
          {"row out of the sheet", Zip(badRow), "deteriorat"}};
}

TEST(Workbook, UnreadableTemplatesGiveAClearError) {
  for (const BadCase& c : BadCases()) {
    // ADD_FAILURE records the failure and goes on, so later cases still run. An exception of
    // another type is not caught here and fails the test.
    try {
      Workbook::FromBytes(c.bytes, "ModelChitanta.xlsx");
      ADD_FAILURE() << c.what << ": read without error";
    } catch (const WorkbookError& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("ModelChitanta.xlsx"), std::string::npos) << c.what << ": " << text;
      EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
    }
  }
}

TEST(Workbook, WritesEveryKindOfCell) {
  auto wb = Workbook::FromBytes(Zip(Block()), "bloc");
  // The markup characters have to be escaped in the XML and read back unchanged. Row 10 lies past
  // the last row of the block, so the write also has to create it.
  wb->setValue(10, 1, QStringLiteral("text <&> \"ş\""));
  wb->setValue(10, 2, 1250.5);
  wb->setValue(10, 3, qlonglong(7));
  wb->setValue(10, 4, true);
  wb->setValue(10, 5, QDate(2024, 3, 15));
  wb->setFormula(10, 6, QStringLiteral("=B10*2"));
  // A null QVariant clears the cell, which held 5 before.
  wb->setValue(2, 1, QVariant());
  auto back = Workbook::FromBytes(wb->toBytes(), "rezultat");
  EXPECT_EQ(back->text(10, 1), QStringLiteral("text <&> \"ş\""));
  EXPECT_EQ(back->value(10, 2).kind, reports::CellValue::Number);
  EXPECT_EQ(back->value(10, 2).number, 1250.5);
  EXPECT_EQ(back->value(10, 3).number, 7);
  EXPECT_TRUE(back->value(10, 4).boolean);
  // Dates are stored as day serials: 1 January 2024 is 45292, and 15 March is 31 + 29 + 14 = 74
  // days later.
  EXPECT_EQ(back->value(10, 5).number, 45366);
  // The leading equals sign given to setFormula is not part of the stored formula.
  EXPECT_EQ(back->formula(10, 6), "B10*2");
  EXPECT_EQ(back->value(2, 1).kind, reports::CellValue::Empty);
}

}  // namespace
