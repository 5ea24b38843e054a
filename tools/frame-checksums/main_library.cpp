// The programme through a plug-in library loaded by path, as the player loads it.
//
//   brisvaldomatics-frame-checksums PLUGIN-LIBRARY
#include <cstdio>
#include <exception>

#include "tools/frame-checksums/frame_checksums.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PLUGIN-LIBRARY\n", argv[0]);
        return 2;
    }
    try {
        bvm::host::TMeterHost meter(argv[1], bvm::kAreaWidth, bvm::kAreaHeight);
        bvm::PrintChecksums(meter);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "frame checksums: %s\n", e.what());
        return 1;
    }
}
