#include "Platform/Tesseract/TesseractRecognitionFactory.h"

#include "Platform/Tesseract/TesseractTextRecognizer.h"

#include <QThread>

#include <algorithm>

namespace qv::platform {

TextRecognitionFactory tesseractRecognitionFactory() {
    return [] {
        TesseractOptions options;
        options.threads = std::clamp(QThread::idealThreadCount(), 1, 2);
        return std::unique_ptr<TextRecognition>(new TesseractTextRecognizer(options));
    };
}

}  // namespace qv::platform
