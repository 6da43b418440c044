#include "link/LinkRegistry.h"

namespace kr {

// Every part of the engine registers its states, queries, command rows and hooks here,
// one line each. The engine's constructor calls this once.
void registerLinkParts(LinkRegistry& reg) {
    registerLinkCore(reg);
}

}  // namespace kr
