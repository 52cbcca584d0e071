// Loading GStreamer, GLib and GObject by name, and the H.264 camera list.
#include "engine/media/manager/gst/gst_library.h"

#include <dlfcn.h>
#include <sys/prctl.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace plv {

// Formats into a fixed buffer and hands the result on as an argument of "%s", so a percent sign in
// a device name or pipeline is not read as a format again. vsnprintf cuts the text at 2047
// characters.
void gst_log(const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log, const char* format, ...) {
    if (!log) return;
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log->Printf("%s", line);
}

namespace {

using tLog = kelvo::intrusive_ptr<Norvan::tNorvanLog>;

// Tries the versioned name, then the plain one. RTLD_NOW resolves the library's symbols here, so a
// broken install fails at load and not in a later call. The logged reason is that of the second
// attempt.
void* open_library(const char* first, const char* second, const tLog& log) {
    void* handle = dlopen(first, RTLD_NOW | RTLD_LOCAL);
    if (!handle) handle = dlopen(second, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        gst_log(log, "GH: failed: can`t load %s", error ? error : second);
    }
    return handle;
}

template <typename T>
bool lookup(void* library, const char* name, const char* file, T& out, const tLog& log) {
    // Clears an older error, so the text read after a failed dlsym belongs to this name.
    dlerror();
    out = reinterpret_cast<T>(dlsym(library, name));
    if (out) return true;
    const char* error = dlerror();
    gst_log(log, "GH: failed: can`t get proc %s in %s:\t%s", name, file, error ? error : "");
    return false;
}

class tGstMonitorImpl {
public:
    void init(const tGstApi& api, const tLog& log);
    void update_devices(const tGstApi& api);
    void done(const tGstApi& api);
    void copy(std::vector<tGstMonitor::tCameraH264>& out) {
        std::lock_guard<std::mutex> hold(lock_);
        out = cameras_;
    }

private:
    bool formats_of(const tGstApi& api, GstDevice* device, tGstMonitor::tCameraH264& camera);
    bool path_of(const tGstApi& api, GstDevice* device, tGstMonitor::tCameraH264& camera);

    tLog log_;
    GstDeviceMonitor* monitor_ = nullptr;
    // Guards cameras_ alone. update_devices fills a local list first and takes the lock just to
    // move it in, so copy() does not wait for a device scan.
    std::mutex lock_;
    std::vector<tGstMonitor::tCameraH264> cameras_;
};

class tGstHelperImpl {
public:
    ~tGstHelperImpl() {
        destroyed_ = true;
        if (!loaded_) return;
        // GLib keeps threads and handlers of its own: the libraries stay mapped.
        monitor_.done(api_);
    }
    const tGstApi* get(const tLog& log) {
        // Held for the whole load: a second thread waits here and then finds either the full table
        // or another chance to load.
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!loaded_ && !destroyed_) init(log);
        return loaded_ ? &api_ : nullptr;
    }
    tGstMonitorImpl& monitor() { return monitor_; }

private:
    void init(const tLog& log);
    void unload() {
        // Closes in the reverse of the load order and clears api_, whose pointers lead into the
        // libraries just closed.
        for (void** library : {&gobject_, &glib_, &gst_})
            if (*library) {
                dlclose(*library);
                *library = nullptr;
            }
        loaded_ = false;
        api_ = tGstApi{};
    }

    std::recursive_mutex lock_;
    bool loaded_ = false;
    bool destroyed_ = false;
    void* gst_ = nullptr;
    void* glib_ = nullptr;
    void* gobject_ = nullptr;
    tGstApi api_;
    tGstMonitorImpl monitor_;
};

// Loads in three stages, each entered if the one before succeeded: GStreamer, GLib, GObject. Then
// gst_init runs, the type numbers are read and the monitor starts. A missing library or symbol
// leaves loaded_ false with the handles closed, so the next get() starts from nothing.
void tGstHelperImpl::init(const tLog& log) {
    gst_ = open_library("libgstreamer-1.0.so.0", "libgstreamer-1.0.so", log);
    if (!gst_) return;
    loaded_ = true;
// lookup stands left of && so it runs even after a failure: two absent names give two log lines,
// not one, and loaded_ still ends false.
#define LC_GST_LOOKUP(name) loaded_ = lookup(gst_, #name, "libgstreamer-1.0.so", api_.name, log) && loaded_;
    LC_GST_ENTRIES(LC_GST_LOOKUP)
#undef LC_GST_LOOKUP
    if (loaded_) {
        glib_ = open_library("libglib-2.0.so.0", "libglib-2.0.so", log);
        if (!glib_) loaded_ = false;
    }
    if (loaded_) {
#define LC_GLIB_LOOKUP(name) loaded_ = lookup(glib_, #name, "libglib-2.0.so", api_.name, log) && loaded_;
        LC_GLIB_ENTRIES(LC_GLIB_LOOKUP)
#undef LC_GLIB_LOOKUP
    }
    if (loaded_) {
        gobject_ = open_library("libgobject-2.0.so.0", "libgobject-2.0.so", log);
        if (!gobject_) loaded_ = false;
    }
    if (loaded_) {
#define LC_GOBJECT_LOOKUP(name) loaded_ = lookup(gobject_, #name, "libgobject-2.0.so", api_.name, log) && loaded_;
        LC_GOBJECT_ENTRIES(LC_GOBJECT_LOOKUP)
#undef LC_GOBJECT_LOOKUP
    }
    if (!loaded_) {
        unload();
        return;
    }
    // The process's locale is left as the program set it.
    static char program[] = "<null>";
    static char* argv[] = {program, nullptr};
    int argc = 1;
    // gst_init may rewrite argc and argv, so it gets local copies of the count and the pointer.
    char** args = argv;
    api_.gst_init(&argc, &args);
    // These symbols are variables, so dlsym gives their addresses. Their values are read after
    // gst_init, which registers the types; before it they would be 0.
    GType* types[] = {nullptr, nullptr, nullptr};
    const char* names[] = {"_gst_value_list_type", "_gst_fraction_type", "_gst_fraction_range_type"};
    for (int i = 0; i < 3; ++i)
        if (!lookup(gst_, names[i], "libgstreamer-1.0.so", types[i], log)) {
            unload();
            return;
        }
    api_.valueListType = *types[0];
    api_.fractionType = *types[1];
    api_.fractionRangeType = *types[2];
    // Last, because the first device scan compares framerate values with the three types just
    // stored.
    monitor_.init(api_, log);
}

tGstHelperImpl& helper() {
    static tGstHelperImpl impl;
    return impl;
}

void tGstMonitorImpl::init(const tGstApi& api, const tLog& log) {
    if (monitor_) return;
    log_ = log;
    monitor_ = api.gst_device_monitor_new();
    if (!monitor_) return;
    GstCaps* caps = api.gst_caps_new_empty_simple("video/x-h264");
    api.gst_device_monitor_add_filter(monitor_, "Video/Source", caps);
    api.gst_mini_object_unref(GST_MINI_OBJECT_CAST(caps));
    // The device providers' threads live as long as the process: started
    // from a thread of the monitor's name, which they take, not from
    // whichever thread loaded GStreamer first (renaming that one for the
    // while showed it under the monitor's name to anyone counting threads).
    std::thread start([&] {
        prctl(PR_SET_NAME, "GH:monitor");
        api.gst_device_monitor_start(monitor_);
    });
    // Joined before going on, so the lambda's references stay valid and the scan below asks a
    // monitor whose start call has returned.
    start.join();
    update_devices(api);
}

void tGstMonitorImpl::done(const tGstApi& api) {
    if (!monitor_) return;
    api.gst_device_monitor_stop(monitor_);
    api.gst_object_unref(monitor_);
    monitor_ = nullptr;
}

// Adds one entry for each caps structure with a fixed width and height and a usable framerate. A
// width given as a range fails gst_structure_get_int, so that structure is skipped. False means no
// entry was found.
bool tGstMonitorImpl::formats_of(const tGstApi& api, GstDevice* device, tGstMonitor::tCameraH264& camera) {
    GstCaps* caps = api.gst_device_get_caps(device);
    if (!caps) return false;
    const guint count = api.gst_caps_get_size(caps);
    for (guint i = 0; i < count; ++i) {
        const GstStructure* s = api.gst_caps_get_structure(caps, i);
        gint width = 0, height = 0;
        if (!api.gst_structure_get_int(s, "width", &width) || !api.gst_structure_get_int(s, "height", &height))
            continue;
        const GValue* rate = api.gst_structure_get_value(s, "framerate");
        if (!rate) continue;
        float lo = 1, hi = 30;
        if (api.g_type_check_value_holds(rate, api.fractionRangeType)) {
            const GValue* max = api.gst_value_get_fraction_range_max(rate);
            if (!max) {
                gst_log(log_, "GH: failed: fraction_range_type 'max'");
                continue;
            }
            const GValue* min = api.gst_value_get_fraction_range_min(rate);
            if (!min) {
                gst_log(log_, "GH: failed: fraction_range_type 'min'");
                continue;
            }
            // Converted before dividing, so 15/2 gives 7.5 and not 7.
            hi = float(api.gst_value_get_fraction_numerator(max)) / float(api.gst_value_get_fraction_denominator(max));
            lo = float(api.gst_value_get_fraction_numerator(min)) / float(api.gst_value_get_fraction_denominator(min));
        } else if (api.g_type_check_value_holds(rate, api.valueListType)) {
            bool any = false;
            const guint n = api.gst_value_list_get_size(rate);
            for (guint k = 0; k < n; ++k) {
                const GValue* v = api.gst_value_list_get_value(rate, k);
                if (!v || !api.g_type_check_value_holds(v, api.fractionType)) continue;
                const float f =
                    float(api.gst_value_get_fraction_numerator(v)) / float(api.gst_value_get_fraction_denominator(v));
                // The first fraction replaces the defaults, later ones widen the span: 15/1, 30/1,
                // 5/1 moves lo through 15, 15, 5 and hi through 15, 30, 30.
                if (!any || f < lo) lo = f;
                if (!any || f > hi) hi = f;
                any = true;
            }
            if (!any) {
                gst_log(log_, "GH: failed: value_list_type is empty");
                continue;
            }
        }
        camera.formats.push_back({{width, height}, {lo, hi}});
    }
    api.gst_mini_object_unref(GST_MINI_OBJECT_CAST(caps));
    return !camera.formats.empty();
}

// Creates an element for the device just to read which of its properties names the camera. The
// first readable and writable property with "device" in its name that serialises wins, giving text
// such as device=/dev/video0, a form that a pipeline text accepts.
bool tGstMonitorImpl::path_of(const tGstApi& api, GstDevice* device, tGstMonitor::tCameraH264& camera) {
    GstElement* element = api.gst_device_create_element(device, nullptr);
    if (!element) return false;
    GstElementFactory* factory = api.gst_element_get_factory(element);
    if (factory && GST_OBJECT_NAME(factory)) {
        guint count = 0;
        GParamSpec** props = api.g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
        static const char* const kSkipped[] = {"name", "parent", "direction", "template", "caps"};
        for (guint i = 0; i < count && camera.path.empty(); ++i) {
            GParamSpec* p = props[i];
            // Both bits must be set; a property that can be read but not written could not be
            // given to another element later.
            if ((p->flags & G_PARAM_READWRITE) != G_PARAM_READWRITE) continue;
            bool skipped = false;
            for (const char* s : kSkipped) skipped = skipped || std::strcmp(p->name, s) == 0;
            if (skipped || !std::strstr(p->name, "device")) continue;
            GValue value = G_VALUE_INIT;
            api.g_value_init(&value, p->value_type);
            api.g_object_get_property(reinterpret_cast<GObject*>(element), p->name, &value);
            // Serialising adds quotes where the text needs them; the string is ours to free.
            gchar* text = api.gst_value_serialize(&value);
            if (text) {
                camera.path = std::string(p->name) + "=" + text;
                api.g_free(text);
            } else {
                gst_log(log_, "GH: could not serialize property %s:%s", GST_OBJECT_NAME(element), p->name);
            }
            // Frees what the value holds, such as a copied string, before the next round starts
            // with a new one.
            api.g_value_unset(&value);
        }
        api.g_free(props);
    }
    api.gst_object_unref(element);
    return !camera.path.empty();
}

void tGstMonitorImpl::update_devices(const tGstApi& api) {
    if (!monitor_) return;
    std::vector<tGstMonitor::tCameraH264> found;
    GList* devices = api.gst_device_monitor_get_devices(monitor_);
    if (!devices) gst_log(log_, "GH: warning: no compatible devices found on initialization");
    // Eats the list from the front: the device's reference and its link are released, and
    // g_list_delete_link returns the next link or null.
    while (devices) {
        GstDevice* device = static_cast<GstDevice*>(devices->data);
        tGstMonitor::tCameraH264 camera;
        gchar* name = api.gst_device_get_display_name(device);
        camera.name = name ? name : "";
        api.g_free(name);
        const bool formats = formats_of(api, device, camera);
        const bool path = path_of(api, device, camera);
        if (formats && path) found.push_back(std::move(camera));
        else if (!formats) gst_log(log_, "GH: failed: '%s' formats not found", camera.name.c_str());
        else gst_log(log_, "GH: failed: '%s' path not found", camera.name.c_str());
        api.gst_object_unref(device);
        devices = api.g_list_delete_link(devices, devices);
    }
    std::lock_guard<std::mutex> hold(lock_);
    cameras_ = std::move(found);
}

}  // namespace

const tGstApi* tGstHelper::instance(const tLog& log) { return helper().get(log); }

void tGstMonitor::get_devices(std::vector<tCameraH264>& out, const tLog& log) {
    // Cleared first, so a caller without GStreamer gets an empty list and not its old one.
    out.clear();
    if (tGstHelper::instance(log)) helper().monitor().copy(out);
}

void tGstMonitor::update_devices(const tLog& log) {
    if (const tGstApi* api = tGstHelper::instance(log)) helper().monitor().update_devices(*api);
}

}  // namespace plv
