#pragma once
// The exchange list of one transfer: the text lines of a data set that the link engine
// sends to the controller (upload, bulk erase) or fills from what the controller sends
// (download).
//
// Each transfer gets its own list. The data store builds it and hands a shared pointer to
// the engine; from then until the transfer's complete or failure event the engine alone
// touches it (the window thread only reads a download's lines after that event). Copy,
// paste, open and save never use a list that a transfer holds, so they cannot disturb it.
#include <memory>
#include <string>
#include <vector>

namespace kr {

using KrExchangeList = std::vector<std::string>;
using KrExchangeListPtr = std::shared_ptr<KrExchangeList>;

inline KrExchangeListPtr makeExchangeList() { return std::make_shared<KrExchangeList>(); }

// What an upload or bulk erase hands to the engine.
struct KrUploadList {
    KrExchangeListPtr list;   // null when there is nothing to send
    std::size_t rows = 0;     // data rows in the list
    int progressMax = 0;      // maximum of the progress indicator for this transfer
    bool empty() const { return list == nullptr; }
};

}  // namespace kr
