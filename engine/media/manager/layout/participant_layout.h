#pragma once

// Where the participants of a layout renderer go in its drawing area: the
// speaker layout, the grid and layout 1. Rectangles are worked out with y
// downward and turned over at the end (y upward from the bottom edge).

#include <stdint.h>

#include "engine/media/core/hx.h"

namespace Norvan {
namespace Renderer {

struct tMatrixItem {
  int32_t columns;
  int32_t rows;
};

struct tMatrixDesc {
  int32_t width;   // speaker
  int32_t height;
  int32_t aspect;  // int((width / height + 0.005) * 100); 178 is 16:9
  int32_t index;
};

void UpdateLayout(unsigned int n, _HXVideoRender_tStreamParams* records, const _HX_tSize& size, float P);
void UpdateGrid(unsigned int n, _HXVideoRender_tStreamParams* records, const _HX_tSize& size, float P);
void GetParticipantRect(_HX_tRect& out, unsigned int index, unsigned int n, unsigned int rows, unsigned int columns,
                        const _HX_tRect& area);
// P is not used: the speaker keeps near 16:9.
void UpdateLayout1(unsigned int n, _HXVideoRender_tStreamParams* records, const _HX_tSize& size, float P);

int GetMatrix(const tMatrixItem* items, int count, int W, int H, tMatrixDesc& out);
void MakeNRow(unsigned int n, _HXVideoRender_tStreamParams* records, int W, int H, const tMatrixItem& item,
              tMatrixDesc& desc);
void MakeRowsAndCols(unsigned int n, _HXVideoRender_tStreamParams* records, int W, int H, const tMatrixItem& item,
                     tMatrixDesc& desc);

}  // namespace Renderer
}  // namespace Norvan
