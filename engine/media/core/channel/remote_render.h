#pragma once

// A participant's render as a video channel keeps it: a render sink of the
// C interface's render parameters fed with that participant's decoded
// pictures. The render library installs the maker.

#include <stdint.h>

#include "engine/media/core/hx.h"

class tLog;
class tiChannelVideoReceiver;

class tiRemoteRender {
 public:
  virtual uint32_t Kind() const = 0;
  // Shows the receiver's pictures of `participant`; `channel` goes back to
  // the callbacks. An open render is closed first. 0, 3 (a window kind
  // without its view) or 1.
  virtual int Open(const _HXVideo_tRenderParams& params, tiChannelVideoReceiver* receiver, void* channel,
                   uint64_t participant) = 0;
  // No picture and no callback after it returns.
  virtual void Close() = 0;
  // What the last successful open was given (an all-zero record before).
  virtual void GetParams(_HXVideo_tRenderParams* out) = 0;
  // Closes it, too.
  virtual void Release() = 0;

 protected:
  virtual ~tiRemoteRender() = default;
};

// Null for a kind that cannot be made.
typedef tiRemoteRender* (*tRemoteRenderMaker)(tLog* log, const _HXVideo_tRenderParams& params);
void ChannelVideo_SetRemoteRenderMaker(tRemoteRenderMaker maker);
// Null without a maker, too.
tiRemoteRender* ChannelVideo_MakeRemoteRender(tLog* log, const _HXVideo_tRenderParams& params);
