#include "QuillvaneModels/ChatAppCatalog.h"

#include "QuillvaneModels/Geometry.h"

#include <QHash>

namespace qv::ChatAppCatalog {

std::size_t hashValue(const Entry& e) {
    std::size_t h = qHash(e.bundleID);
    detail::hashCombine(h, qHash(e.name));
    return h;
}

const std::vector<Entry>& entries() {
    static const std::vector<Entry> list = {
        {QStringLiteral("com.tencent.xinWeChat"), QStringLiteral("WeChat")},
        {QStringLiteral("com.tencent.WeWorkMac"), QStringLiteral("WeCom")},
        {QStringLiteral("com.tencent.qq"), QStringLiteral("QQ")},
        {QStringLiteral("com.electron.lark"), QStringLiteral("Feishu / Lark")},
        {QStringLiteral("com.alibaba.DingTalkMac"), QStringLiteral("DingTalk")},
        {QStringLiteral("com.tinyspeck.slackmacgap"), QStringLiteral("Slack")},
        {QStringLiteral("com.hnc.Discord"), QStringLiteral("Discord")},
        {QStringLiteral("ru.keepcoder.Telegram"), QStringLiteral("Telegram")},
        {QStringLiteral("net.whatsapp.WhatsApp"), QStringLiteral("WhatsApp")},
        {QStringLiteral("com.apple.MobileSMS"), QStringLiteral("Messages")},
        {QStringLiteral("com.apple.mail"), QStringLiteral("Mail")},
        {QStringLiteral("com.readdle.smartemail-Mac"), QStringLiteral("Spark")},
    };
    return list;
}

const QStringList& defaultBundleIDs() {
    static const QStringList ids = [] {
        QStringList out;
        for (const Entry& e : entries()) out.append(e.bundleID);
        return out;
    }();
    return ids;
}

std::optional<QString> name(const QString& bundleID) {
    for (const Entry& e : entries())
        if (e.bundleID == bundleID) return e.name;
    return std::nullopt;
}

}  // namespace qv::ChatAppCatalog
