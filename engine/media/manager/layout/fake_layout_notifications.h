#pragma once

// A layout renderer's handler for tests: counts the events by kind and
// answers no places.

#include <map>
#include <mutex>

#include "engine/media/manager/layout/layout_renderer.h"

namespace Norvan {

class tFakeLayoutNotifications : public tLayoutRendererNotificationsHandler {
public:
    void FireEvent(ELRNH_Events event, void*, const void*) override {
        std::lock_guard<std::mutex> hold(lock_);
        ++events_[event];
    }
    void GetLayoutPosition(unsigned int, _HXVideoRender_tStreamParams*, const _HX_tSize&) override {}
    void OnRendererState(void*, const tMediaRenderInfo&) override {}
    int Count(ELRNH_Events event) {
        std::lock_guard<std::mutex> hold(lock_);
        return events_[event];
    }

private:
    std::mutex lock_;
    std::map<int, int> events_;
};

}  // namespace Norvan
