// The programme through the plug-in linked into the program, where there is
// no library to load (WebAssembly, run under node).
//
//   node brisvaldomatics-frame-checksums.js
#include <cstdio>
#include <exception>

#include "tools/frame-checksums/frame_checksums.h"
#include "tools/host/linked_plugin.h"

int main() {
    try {
        bvm::host::TMeterHost meter(AIMPPluginGetHeader, bvm::kAreaWidth, bvm::kAreaHeight);
        bvm::PrintChecksums(meter);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame checksums: %s\n", e.what());
        return 1;
    }
}
