// The window shell grows here; this keeps the library non-empty until it does.
namespace tavrin::gui {
int guiLibraryVersion() { return 1; }
}  // namespace tavrin::gui
