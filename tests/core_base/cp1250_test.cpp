/*
 * Checks the conversion between Unicode text and cp1250 bytes in both directions, including what
 * happens to letters the code page lacks, and holds the direct UTF-8 converter to the results of
 * the QString one.
 */
#include <gtest/gtest.h>

#include "cp1250.h"

using namespace core;

TEST(Cp1250, RomanianLettersRoundTripAndCommaBelowIsStoredWithCedilla) {
  const QString text = QString::fromUtf8("ăâîşţ ĂÂÎŞŢ");
  const std::string bytes = toCp1250(text);
  EXPECT_EQ(bytes, std::string("\xE3\xE2\xEE\xBA\xFE \xC3\xC2\xCE\xAA\xDE"));
  EXPECT_EQ(fromCp1250ToQString(bytes), text);
  // ș ț Ș Ț (comma below) are kept as ş ţ Ş Ţ.
  EXPECT_EQ(toCp1250(QString::fromUtf8("șțȘȚ")), std::string("\xBA\xFE\xAA\xDE"));
  EXPECT_TRUE(fitsCp1250(QString::fromUtf8("Ştefan Ţuţea ș")));
}

TEST(Cp1250, EveryByteSurvivesAndForeignCharactersBecomeQuestionMarks) {
  std::string all;
  // The range includes bytes to which cp1250 assigns no character, such as 0x81; they must come
  // back unchanged too.
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(toCp1250(fromCp1250ToQString(all)), all);
  EXPECT_EQ(toCp1250(fromCp1250(all)), all);
  EXPECT_EQ(toCp1250(QString::fromUtf8("a€bЖc")), std::string("a\x80" "b?c"));
  EXPECT_FALSE(fitsCp1250(QString::fromUtf8("Жук")));
}

TEST(Cp1250, TheDirectConverterAgreesWithTheQStringOne) {
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Filled beforehand to prove that the converter replaces the old content and does not append to
  // it.
  std::string out = "left over";
  Cp1250ToUtf8(all, out);
  EXPECT_EQ(out, fromCp1250ToQString(all).toStdString());
}
