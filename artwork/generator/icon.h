#pragma once

#include "artwork/generator/image.h"

namespace bvm {

// The program's icon: the fully lit meter reduced to fit a square, its
// corners rounded, transparent above and below. RGBA.
TImage PaintIcon(const TImage& litPicture);

}  // namespace bvm
