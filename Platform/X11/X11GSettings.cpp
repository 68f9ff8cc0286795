// GSettings through GIO. GIO comes before any Qt header: Qt's `signals` keyword would clash
// with a member name in GIO's D-Bus headers.
#include <gio/gio.h>

#include "Platform/X11/X11DesktopSources.h"

#include <memory>

namespace qv::platform::x11 {
namespace {

struct Unref {
    void operator()(GSettings* s) const { g_object_unref(s); }
    void operator()(GSettingsSchema* s) const { g_settings_schema_unref(s); }
    void operator()(GVariant* v) const { g_variant_unref(v); }
};

// The settings object of a schema when it is installed (g_settings_new would abort otherwise),
// and the schema to ask which keys it has.
struct Schema {
    std::unique_ptr<GSettingsSchema, Unref> schema;
    std::unique_ptr<GSettings, Unref> settings;
    bool hasKey(const char* key) const { return schema && g_settings_schema_has_key(schema.get(), key); }
    QString string(const char* key) const {
        if (!hasKey(key)) return {};
        std::unique_ptr<GVariant, Unref> v(g_settings_get_value(settings.get(), key));
        if (!v) return {};
        if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING))
            return QString::fromUtf8(g_variant_get_string(v.get(), nullptr));
        // Enumerations are strings to the outside; anything else is not what we expect.
        return {};
    }
};

Schema lookup(const char* id) {
    Schema s;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return s;
    s.schema.reset(g_settings_schema_source_lookup(source, id, TRUE));
    if (!s.schema) return s;
    s.settings.reset(g_settings_new_full(s.schema.get(), nullptr, nullptr));
    if (!s.settings) s.schema.reset();
    return s;
}

}  // namespace

std::optional<RawDesktopPicture> readGSettingsPicture(const QString& desktop) {
    const char* schemaId = nullptr;
    const char* pictureKey = "picture-uri";
    if (desktop == QLatin1String("gnome")) {
        schemaId = "org.gnome.desktop.background";
    } else if (desktop == QLatin1String("cinnamon")) {
        schemaId = "org.cinnamon.desktop.background";
    } else if (desktop == QLatin1String("mate")) {
        schemaId = "org.mate.background";
        pictureKey = "picture-filename";
    } else {
        return std::nullopt;
    }
    const Schema background = lookup(schemaId);
    if (!background.settings) return std::nullopt;

    QString picture = background.string(pictureKey);
    if (desktop == QLatin1String("gnome") && background.hasKey("picture-uri-dark")) {
        const Schema iface = lookup("org.gnome.desktop.interface");
        if (iface.string("color-scheme") == QLatin1String("prefer-dark")) {
            const QString dark = background.string("picture-uri-dark");
            if (!dark.isEmpty()) picture = dark;
        }
    }
    if (picture.isEmpty()) return std::nullopt;

    RawDesktopPicture raw;
    raw.uriOrPath = picture;
    raw.layout = background.string("picture-options").toLower();
    const QColor colour(background.string("primary-color"));
    if (colour.isValid()) raw.fillColor = colour;
    return raw;
}

}  // namespace qv::platform::x11
