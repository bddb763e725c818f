// The updater is a resource only; this file gives its library a source.
namespace app {
int CarriedUpdaterLinked() { return 1; }
}  // namespace app
