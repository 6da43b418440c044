#pragma once
// Engineering's "Generate files" page: a unit's file set made from its model's templates
// (or copied from an older unit), saved by serial number with a history entry, uploaded
// to the unit the window is logged in to, and its QR label previewed and printed.
class QWidget;

namespace kr::gui {

struct PageContext;

QWidget* makeGenerateFilesPage(PageContext& context);

}  // namespace kr::gui
