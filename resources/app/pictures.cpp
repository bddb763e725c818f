// The pictures are resources only; this file gives their library a source.
namespace resources {
int AppPicturesLinked() { return 1; }
}  // namespace resources
