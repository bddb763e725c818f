// The carried workbook templates are resources of this library (written by
// salubritate-templates at build time); nothing else lives here.
namespace reports {
int ReportTemplatesVersion() { return 1; }
}  // namespace reports
