#include "QuillvaneModels/BackgroundWork.h"

namespace qv::background {

QThreadPool& filePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;  // lives to the end of the process: a stalled thread may never end
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        p->setObjectName(QStringLiteral("file-reading"));
        return p;
    }();
    return *pool;
}

}  // namespace qv::background
