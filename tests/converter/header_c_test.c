/* The public header must compile as C, with the same layout. */
#include "converter/tcx_x64.h"

int TcxHeaderSizesFromC(void);

int TcxHeaderSizesFromC(void) {
  return (int)(sizeof(RasterImage) * 1000 + offsetof(PlaneImage, bookkeeping.bufferSize));
}
