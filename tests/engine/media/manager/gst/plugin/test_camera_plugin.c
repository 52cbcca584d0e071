/* A GStreamer plugin standing in for a USB camera that encodes H.264: a
 * device provider listing "Video/Source" devices with video/x-h264 caps, the
 * camera source element the pipeline names (videotestsrc and x264enc inside)
 * and a pass-through for the H.264 parser element.
 *
 * LC_TEST_H264_CAMERAS: how many devices the provider lists (default 1).
 * lc_test_camera_fail(): every running source posts an error. */
#include <gst/gst.h>
#include <stdlib.h>
#include <string.h>

/* GST_PLUGIN_DEFINE at the end uses PACKAGE as the plugin's source name, so it has to be defined
   before that. */
#define PACKAGE "lctestcamera"

/* ------------------------------------------------------------ camera source */

typedef struct {
    /* GObject casts between the instance and its parent type, so the parent struct must stay the
       first field. */
    GstBin parent;
    /* source and encoder are borrowed: the bin owns both children, so finalize does not release
       them. */
    GstElement* source;
    GstElement* encoder;
    gchar* device;
    /* Of the settings, only device, average and iframe change what the element does; the others
       are stored so that they can be read back. */
    guint average, initial, peak, iframe;
    gfloat zoom;
    gchar* rateControl;
    gboolean autoStart;
} LcTestCameraSrc;
typedef struct {
    GstBinClass parent;
} LcTestCameraSrcClass;

/* Besides the type function this generates lc_test_camera_src_parent_class, through which the
   overrides below chain up. */
G_DEFINE_TYPE(LcTestCameraSrc, lc_test_camera_src, GST_TYPE_BIN)

enum { PROP_0, PROP_DEVICE, PROP_AVERAGE, PROP_INITIAL, PROP_PEAK, PROP_ZOOM, PROP_RATE_CONTROL, PROP_IFRAME,
       PROP_AUTO_START };

/* Guards g_sources, which state changes edit and lc_test_camera_fail walks, possibly on different
   threads. A static GMutex needs no initialisation. */
static GMutex g_lock;
static GList* g_sources; /* running instances */

static GstStaticPadTemplate vidsrc_template =
    GST_STATIC_PAD_TEMPLATE("vidsrc", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-h264"));

static void lc_test_camera_src_set_property(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
    LcTestCameraSrc* self = (LcTestCameraSrc*)object;
    switch (id) {
    /* The string is the element's own copy; g_free accepts the NULL held before the first set. */
    case PROP_DEVICE: g_free(self->device); self->device = g_value_dup_string(value); break;
    case PROP_AVERAGE:
        self->average = g_value_get_uint(value);
        /* The property is in bits per second and x264enc takes kbit/s, so 400000 becomes 400. A
           value below 1000 would divide to 0, hence the minimum of 1. The encoder gets it at once,
           in whatever state it is. */
        g_object_set(self->encoder, "bitrate", MAX(1u, self->average / 1000), NULL);
        break;
    case PROP_INITIAL: self->initial = g_value_get_uint(value); break;
    case PROP_PEAK: self->peak = g_value_get_uint(value); break;
    case PROP_ZOOM: self->zoom = g_value_get_float(value); break;
    case PROP_RATE_CONTROL: g_free(self->rateControl); self->rateControl = g_value_dup_string(value); break;
    case PROP_IFRAME:
        /* Only stored here; the encoder gets it on the next change from NULL to READY. */
        self->iframe = g_value_get_uint(value);
        break;
    case PROP_AUTO_START: self->autoStart = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

static void lc_test_camera_src_get_property(GObject* object, guint id, GValue* value, GParamSpec* spec) {
    LcTestCameraSrc* self = (LcTestCameraSrc*)object;
    switch (id) {
    case PROP_DEVICE: g_value_set_string(value, self->device); break;
    case PROP_AVERAGE: g_value_set_uint(value, self->average); break;
    case PROP_INITIAL: g_value_set_uint(value, self->initial); break;
    case PROP_PEAK: g_value_set_uint(value, self->peak); break;
    case PROP_ZOOM: g_value_set_float(value, self->zoom); break;
    case PROP_RATE_CONTROL: g_value_set_string(value, self->rateControl); break;
    case PROP_IFRAME: g_value_set_uint(value, self->iframe); break;
    case PROP_AUTO_START: g_value_set_boolean(value, self->autoStart); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    }
}

/* Going up, the element does its own checks and registration before the parent moves the children;
   going down, it leaves the list only after the parent has finished. */
static GstStateChangeReturn lc_test_camera_src_change_state(GstElement* element, GstStateChange transition) {
    LcTestCameraSrc* self = (LcTestCameraSrc*)element;
    if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
        /* A device node of ours: "/dev/video-lc" and a number. */
        if (!self->device || strncmp(self->device, "/dev/video-lc", 13) != 0) {
            GST_ELEMENT_ERROR(element, RESOURCE, NOT_FOUND, ("no such camera"), (NULL));
            /* Returning before the parent is called leaves the children in NULL. */
            return GST_STATE_CHANGE_FAILURE;
        }
        /* A period of 10000 gives a key frame distance of 100, and 50 would give 0 and is raised
           to 1. Zero, the value until the property is set, keeps the 30 chosen in init. */
        if (self->iframe) g_object_set(self->encoder, "key-int-max", MAX(1u, self->iframe / 100), NULL);
        g_mutex_lock(&g_lock);
        /* The list holds a reference of its own, so an entry stays valid for as long as it is
           listed. */
        g_sources = g_list_prepend(g_sources, gst_object_ref(element));
        g_mutex_unlock(&g_lock);
    }
    GstStateChangeReturn r = GST_ELEMENT_CLASS(lc_test_camera_src_parent_class)->change_state(element, transition);
    if (transition == GST_STATE_CHANGE_READY_TO_NULL) {
        g_mutex_lock(&g_lock);
        GList* link = g_list_find(g_sources, element);
        /* The list's reference is dropped only together with its link, so it cannot be released
           twice. */
        if (link) {
            g_sources = g_list_delete_link(g_sources, link);
            gst_object_unref(element);
        }
        g_mutex_unlock(&g_lock);
    }
    return r;
}

static void lc_test_camera_src_finalize(GObject* object) {
    LcTestCameraSrc* self = (LcTestCameraSrc*)object;
    g_free(self->device);
    g_free(self->rateControl);
    G_OBJECT_CLASS(lc_test_camera_src_parent_class)->finalize(object);
}

static void lc_test_camera_src_init(LcTestCameraSrc* self) {
    /* Matches the default and lower bound of the zoom property; the other fields start zeroed by
       GObject. */
    self->zoom = 1;
    self->source = gst_element_factory_make("videotestsrc", NULL);
    self->encoder = gst_element_factory_make("x264enc", NULL);
    GstElement* filter = gst_element_factory_make("capsfilter", NULL);
    /* As a live source it produces frames in real time, as a camera would, and not as fast as the
       encoder takes them. */
    g_object_set(self->source, "is-live", TRUE, "pattern", 18 /* ball */, NULL);
    g_object_set(self->encoder, "tune", 4 /* zero latency */, "speed-preset", 1 /* ultrafast */, "key-int-max", 30,
                 NULL);
    /* Fixes what x264enc may negotiate, so the pictures leave as constrained baseline in
       byte-stream form. */
    GstCaps* caps = gst_caps_from_string("video/x-h264,profile=constrained-baseline,stream-format=byte-stream");
    g_object_set(filter, "caps", caps, NULL);
    /* The filter keeps its own reference to the caps. */
    gst_caps_unref(caps);
    /* The bin takes ownership of the three here. This comes before linking, since elements must
       share a parent to be linked. */
    gst_bin_add_many(GST_BIN(self), self->source, self->encoder, filter, NULL);
    gst_element_link_many(self->source, self->encoder, filter, NULL);
    GstPad* target = gst_element_get_static_pad(filter, "src");
    /* The ghost pad shows the filter's output as the bin's own "vidsrc" pad, the name the template
       promises. It holds the target itself, so the local reference can go. */
    GstPad* ghost =
        gst_ghost_pad_new_from_template("vidsrc", target, gst_static_pad_template_get(&vidsrc_template));
    gst_object_unref(target);
    gst_element_add_pad(GST_ELEMENT(self), ghost);
}

static void lc_test_camera_src_class_init(LcTestCameraSrcClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    object->set_property = lc_test_camera_src_set_property;
    object->get_property = lc_test_camera_src_get_property;
    object->finalize = lc_test_camera_src_finalize;
    element->change_state = lc_test_camera_src_change_state;
    /* G_PARAM_STATIC_STRINGS tells GObject not to copy the names and descriptions, so they must be
       literals or live as long as the type. */
    const GParamFlags rw = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS;
    g_object_class_install_property(object, PROP_DEVICE, g_param_spec_string("device", "Device", "Node", NULL, rw));
    g_object_class_install_property(object, PROP_AVERAGE,
                                    g_param_spec_uint("average-bitrate", "", "", 0, G_MAXUINT, 3000000, rw));
    g_object_class_install_property(object, PROP_INITIAL,
                                    g_param_spec_uint("initial-bitrate", "", "", 0, G_MAXUINT, 3000000, rw));
    g_object_class_install_property(object, PROP_PEAK,
                                    g_param_spec_uint("peak-bitrate", "", "", 0, G_MAXUINT, 3000000, rw));
    g_object_class_install_property(object, PROP_ZOOM, g_param_spec_float("zoom", "", "", 1, 10, 1, rw));
    g_object_class_install_property(object, PROP_RATE_CONTROL,
                                    g_param_spec_string("rate-control", "", "", "cbr", rw));
    g_object_class_install_property(object, PROP_IFRAME,
                                    g_param_spec_uint("iframe-period", "", "", 0, G_MAXUINT, 10000, rw));
    g_object_class_install_property(object, PROP_AUTO_START,
                                    g_param_spec_boolean("auto-start", "", "", FALSE, rw));
    gst_element_class_add_static_pad_template(element, &vidsrc_template);
    gst_element_class_set_static_metadata(element, "Test H.264 camera", "Source/Video", "H.264 test pictures",
                                          "Parlavo Desk tests");
}

/* ------------------------------------------------------------ parser stand-in */

typedef struct {
    GstBin parent;
} LcTestH264Parse;
typedef struct {
    GstBinClass parent;
} LcTestH264ParseClass;

G_DEFINE_TYPE(LcTestH264Parse, lc_test_h264_parse, GST_TYPE_BIN)

static GstStaticPadTemplate parse_sink =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-h264"));
static GstStaticPadTemplate parse_src =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-h264"));

/* Both ends of a single identity element are exposed as the bin's pads, so buffers pass through
   without being parsed. */
static void lc_test_h264_parse_init(LcTestH264Parse* self) {
    GstElement* identity = gst_element_factory_make("identity", NULL);
    gst_bin_add(GST_BIN(self), identity);
    GstPad* sink = gst_element_get_static_pad(identity, "sink");
    GstPad* src = gst_element_get_static_pad(identity, "src");
    gst_element_add_pad(GST_ELEMENT(self),
                        gst_ghost_pad_new_from_template("sink", sink, gst_static_pad_template_get(&parse_sink)));
    gst_element_add_pad(GST_ELEMENT(self),
                        gst_ghost_pad_new_from_template("src", src, gst_static_pad_template_get(&parse_src)));
    /* The ghost pads hold their targets, so only the references taken above are released. */
    gst_object_unref(sink);
    gst_object_unref(src);
}

static void lc_test_h264_parse_class_init(LcTestH264ParseClass* klass) {
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &parse_sink);
    gst_element_class_add_static_pad_template(element, &parse_src);
    gst_element_class_set_static_metadata(element, "Test H.264 pass-through", "Codec/Parser/Video",
                                          "Hands H.264 on unchanged", "Parlavo Desk tests");
}

/* ------------------------------------------------------------ devices */

typedef struct {
    GstDevice parent;
    /* Owned by the device: the probe fills it in after construction and finalize frees it. */
    gchar* node;
} LcTestCameraDevice;
typedef struct {
    GstDeviceClass parent;
} LcTestCameraDeviceClass;

G_DEFINE_TYPE(LcTestCameraDevice, lc_test_camera_device, GST_TYPE_DEVICE)

static GstElement* lc_test_camera_device_create_element(GstDevice* device, const gchar* name) {
    /* Uses the factory name that plugin_init registers, so a listed device opens this plugin's own
       source. The node is set right away because the source refuses to leave NULL without one. If
       the factory is not found, NULL is returned. */
    GstElement* element = gst_element_factory_make("uvch264src", name);
    if (element) g_object_set(element, "device", ((LcTestCameraDevice*)device)->node, NULL);
    return element;
}

static void lc_test_camera_device_finalize(GObject* object) {
    g_free(((LcTestCameraDevice*)object)->node);
    G_OBJECT_CLASS(lc_test_camera_device_parent_class)->finalize(object);
}

static void lc_test_camera_device_init(LcTestCameraDevice* self) { (void)self; }

static void lc_test_camera_device_class_init(LcTestCameraDeviceClass* klass) {
    GST_DEVICE_CLASS(klass)->create_element = lc_test_camera_device_create_element;
    G_OBJECT_CLASS(klass)->finalize = lc_test_camera_device_finalize;
}

typedef struct {
    GstDeviceProvider parent;
} LcTestCameraProvider;
typedef struct {
    GstDeviceProviderClass parent;
} LcTestCameraProviderClass;

G_DEFINE_TYPE(LcTestCameraProvider, lc_test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

/* Three formats, their frame rates as a range, a list and a single value. */
static const char* const kCaps =
    "video/x-h264,width=1280,height=720,framerate=[5/1,30/1]; "
    "video/x-h264,width=640,height=360,framerate={15/1,30/1,10/1}; "
    "video/x-h264,width=320,height=180,framerate=24/1";

/* Builds a fresh list on each call; the list and one reference to each device pass to the caller. */
static GList* lc_test_camera_provider_probe(GstDeviceProvider* provider) {
    (void)provider;
    const char* env = getenv("LC_TEST_H264_CAMERAS");
    /* Unset means one camera. atoi gives 0 for text that is not a number, so such a value lists
       none, as "0" does; "3" lists cameras 0 to 2. */
    const int count = env ? atoi(env) : 1;
    GList* devices = NULL;
    for (int i = 0; i < count; ++i) {
        gchar* name = g_strdup_printf("Test H.264 Camera %d", i);
        GstCaps* caps = gst_caps_from_string(kCaps);
        LcTestCameraDevice* device = g_object_new(lc_test_camera_device_get_type(), "display-name", name,
                                                  "device-class", "Video/Source", "caps", caps, NULL);
        /* The prefix must agree with the one checked in lc_test_camera_src_change_state, otherwise
           a listed camera could not be started. */
        device->node = g_strdup_printf("/dev/video-lc%d", i);
        /* The device has its own hold on the caps and its own copy of the name by now. */
        gst_caps_unref(caps);
        g_free(name);
        /* A new device carries a floating reference; sinking it turns that into a full one for the
           list. Appending keeps the order of the numbers. */
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    return devices;
}

static void lc_test_camera_provider_init(LcTestCameraProvider* self) { (void)self; }

static void lc_test_camera_provider_class_init(LcTestCameraProviderClass* klass) {
    GstDeviceProviderClass* provider = GST_DEVICE_PROVIDER_CLASS(klass);
    /* Only probing is provided, so devices are looked up on request and no plugging or unplugging
       is announced. */
    provider->probe = lc_test_camera_provider_probe;
    gst_device_provider_class_set_static_metadata(provider, "Test H.264 cameras", "Video/Source",
                                                  "Lists the test cameras", "Parlavo Desk tests");
}

/* ------------------------------------------------------------ plugin */

__attribute__((visibility("default"))) void lc_test_camera_fail(void) {
    /* Exported so that a test can find it with dlsym. The lock is held while the errors are
       posted, so no source can leave the list meanwhile; a bus handler that ran within this call
       and took a source down to NULL would wait on the same lock forever. With no running source
       nothing happens. */
    g_mutex_lock(&g_lock);
    for (GList* l = g_sources; l; l = l->next)
        GST_ELEMENT_ERROR(GST_ELEMENT(l->data), RESOURCE, READ, ("camera unplugged"), (NULL));
    g_mutex_unlock(&g_lock);
}

static gboolean plugin_init(GstPlugin* plugin) {
    /* The first failed registration ends the chain and makes the plugin fail to load. The two
       elements carry the names pipelines ask for, and rank NONE keeps them out of automatic
       selection, so they are used only when named. */
    return gst_element_register(plugin, "uvch264src", GST_RANK_NONE, lc_test_camera_src_get_type()) &&
           gst_element_register(plugin, "h264parse", GST_RANK_NONE, lc_test_h264_parse_get_type()) &&
           gst_device_provider_register(plugin, "lctestcameraprovider", GST_RANK_PRIMARY,
                                        lc_test_camera_provider_get_type());
}

/* GStreamer derives the symbol it looks up from the library's file name, so lctestcamera must
   agree with the name the plugin file is built under. */
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, lctestcamera, "Test H.264 camera", plugin_init, "1.0",
                  "Proprietary", "Parlavo Desk", "Parlavo Desk tests")
