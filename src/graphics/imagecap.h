// One cap, below the formats' own bounds, on the side of an image the
// graphics decode.
//
// The GIF and PNG decoders and the graphic store (TQF images, primitive
// layers and rendered primitives) refuse a side above their format's bound
// before they allocate; a cap installed here lowers all those bounds at
// once. Fuzz targets install one, so that the dimensions a few input bytes
// claim stay cheap to allocate, fill and scan; the programs never do, so
// their bounds are the formats' own. Installed before decoding starts.
#pragma once

// 0 (the default): no cap.
void SetImageSideCap(int side);
// The lower of `bound` and the installed cap.
int CapImageSide(int bound);
