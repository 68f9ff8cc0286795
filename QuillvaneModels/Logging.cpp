#include "QuillvaneModels/Logging.h"

Q_LOGGING_CATEGORY(lcSettings, "app.quillvane.Quillvane.settings")
Q_LOGGING_CATEGORY(lcFocus, "app.quillvane.Quillvane.focus")
Q_LOGGING_CATEGORY(lcAutoRedaction, "app.quillvane.Quillvane.auto-redaction")
Q_LOGGING_CATEGORY(lcKeyboardTap, "app.quillvane.Quillvane.keyboard-tap")
