#pragma once

// The recogniser the program uses: Tesseract with English and Simplified Chinese, its bands spread
// over up to two threads. The program's entry hands it to the application in PlatformServices.

#include "Platform/PlatformServices.h"

namespace qv::platform {

TextRecognitionFactory tesseractRecognitionFactory();

}  // namespace qv::platform
