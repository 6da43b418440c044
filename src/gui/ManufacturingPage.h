#pragma once
// Engineering's "Manufacturing" page, product side: the product and model selectors, the
// board counter and batch total, the serial number with its Change/Done button, and the
// GPS time, date and satellites. The product files and the rules are the production
// station's own (manufacturing/); the page shows them and passes the user's changes on.
class QWidget;

namespace kr::gui {

struct PageContext;

QWidget* makeManufacturingPage(PageContext& context);

}  // namespace kr::gui
