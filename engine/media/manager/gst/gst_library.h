#pragma once

// GStreamer, GLib and GObject loaded at run time by file name, and the list
// of H.264 cameras their device monitor keeps.

#include <gst/gst.h>

#include "engine/media/manager/gst/gst_camera.h"

namespace plv {

#define LC_GST_ENTRIES(X)                                                                                          \
    X(gst_object_unref) X(gst_mini_object_unref) X(gst_message_type_get_name) X(gst_bus_timed_pop_filtered)        \
    X(gst_element_get_bus) X(gst_element_set_state) X(gst_parse_launch) X(gst_init) X(gst_device_monitor_new)      \
    X(gst_device_monitor_get_devices) X(gst_device_create_element) X(gst_element_get_factory)                       \
    X(gst_element_factory_create) X(gst_value_compare) X(gst_value_serialize) X(gst_caps_new_empty_simple)         \
    X(gst_device_monitor_add_filter) X(gst_device_monitor_start) X(gst_device_monitor_stop)                        \
    X(gst_device_get_display_name) X(gst_device_get_caps) X(gst_caps_get_size) X(gst_caps_get_structure)           \
    X(gst_structure_get_string) X(gst_structure_get_int) X(gst_structure_get_value)                                \
    X(gst_value_get_fraction_range_min) X(gst_value_get_fraction_range_max) X(gst_value_get_fraction_numerator)    \
    X(gst_value_get_fraction_denominator) X(gst_value_list_get_size) X(gst_value_list_get_value)                   \
    X(gst_device_monitor_get_bus) X(gst_bus_add_watch) X(gst_message_parse_device_added)                           \
    X(gst_message_parse_device_removed)
#define LC_GLIB_ENTRIES(X)                                                                                         \
    X(g_list_delete_link) X(g_strcmp0) X(g_free) X(g_source_remove) X(g_main_loop_new) X(g_main_loop_unref)        \
    X(g_main_loop_run) X(g_main_loop_quit)
#define LC_GOBJECT_ENTRIES(X)                                                                                      \
    X(g_object_class_list_properties) X(g_value_init) X(g_object_get_property) X(g_value_unset)                    \
    X(g_type_check_value_holds)

// The entry points, typed as the installed headers declare them.
struct tGstApi {
#define LC_GST_FIELD(name) decltype(&::name) name = nullptr;
    LC_GST_ENTRIES(LC_GST_FIELD)
    LC_GLIB_ENTRIES(LC_GST_FIELD)
    LC_GOBJECT_ENTRIES(LC_GST_FIELD)
#undef LC_GST_FIELD
    GType valueListType = 0, fractionType = 0, fractionRangeType = 0;
};

class tGstHelper {
public:
    // Loads on first use and on each call while not loaded; null while the
    // libraries or any entry point are missing.
    static const tGstApi* instance(const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log);
};

// Logs one line into the log when there is one.
void gst_log(const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace plv
