#pragma once

namespace kestrine {

class TfrmDataTool;

// Gives every control of the detail display the name assistive technology reads for it: the
// text of the label or button it stands by, where its own text does not say what it is.
void NameControls(TfrmDataTool& window);

}  // namespace kestrine
