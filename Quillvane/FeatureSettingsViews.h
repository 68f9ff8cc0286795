#pragma once

// The Privacy masks, Ghost Notes and Presenter tools panes.

#include "Quillvane/SettingsKit.h"
#include "QuillvaneModels/GhostNotes.h"
#include "QuillvaneModels/PrivacyMask.h"
#include "QuillvaneModels/SensitiveDetection.h"

#include <QMap>
#include <QPlainTextEdit>
#include <QUuid>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace qv {

// The keywords editor: Return saves, Shift+Return breaks the line; 3 to 6 lines high.
class KeywordsEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit KeywordsEdit(QWidget* parent = nullptr);
    // The lines the text takes at the editor's width (wrapped lines included).
    int visualLineCount() const;
signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

class PrivacySettingsView : public SettingsPane {
    Q_OBJECT
public:
    explicit PrivacySettingsView(ShieldCoordinator& coordinator, QWidget* parent = nullptr);
    void refresh() override;
    void loadKeywords();
    void saveKeywords();

    KeywordsEdit* keywordsEditor() const { return m_keywords; }
    QLabel* keywordCount() const { return m_count; }
    QComboBox* manualLook() const { return m_manualLook; }
    QComboBox* autoLook() const { return m_autoLook; }
    QCheckBox* categoryToggle(SensitiveCategory category) const { return m_categories.value(category); }

protected:
    void paneShown() override;

private:
    QComboBox* makeLookPicker();

    QComboBox* m_manualLook;
    QComboBox* m_autoLook;
    QCheckBox* m_pin;
    QMap<SensitiveCategory, QCheckBox*> m_categories;
    KeywordsEdit* m_keywords;
    QLabel* m_count;
};

// The result of the last stealth check.
class StealthStatusLabel : public SettingsKit::StatusLabel {
    Q_OBJECT
public:
    using SettingsKit::StatusLabel::StatusLabel;
    void setStatus(StealthProbeStatus status);
};

class NotesSettingsView : public SettingsPane {
    Q_OBJECT
public:
    explicit NotesSettingsView(ShieldCoordinator& coordinator, QWidget* parent = nullptr);
    void refresh() override;

    void toggleNotesVisibility();
    void runStealthCheck();
    void writeNotesOpacity(double v);
    void writeNotesFontSize(double v);
    void writeClickThrough(bool on);
    void writeSnapToNotch(bool on);

    struct NoteRow {
        QUuid id;
        QToolButton* mark;
        QLineEdit* title;
        QToolButton* trash;
    };
    const QList<NoteRow>& noteRows() const { return m_rows; }
    QPushButton* visibilityButton() const { return m_visibility; }
    QPushButton* newNoteButton() const { return m_newNote; }
    QPushButton* checkButton() const { return m_check; }
    StealthStatusLabel* stealthStatus() const { return m_status; }
    SettingsKit::ValueSlider* opacitySlider() const { return m_opacity; }
    SettingsKit::ValueSlider* textSizeSlider() const { return m_fontSize; }
    QCheckBox* clickThroughToggle() const { return m_clickThrough; }
    QCheckBox* snapToggle() const { return m_snap; }
    // Says which notes were cut when the settings were loaded, and where their whole text is.
    QLabel* cappedNotice() const { return m_capped; }

private:
    void rebuildRows();
    QLabel* m_capped;

    QPushButton* m_visibility;
    QWidget* m_rowsBox;
    QVBoxLayout* m_rowsLayout;
    QList<NoteRow> m_rows;
    QPushButton* m_newNote;
    SettingsKit::ValueSlider* m_opacity;
    SettingsKit::ValueSlider* m_fontSize;
    QCheckBox* m_clickThrough;
    QCheckBox* m_snap;
    QPushButton* m_check;
    StealthStatusLabel* m_status;
    bool m_checkRunning = false;  // from the press to the end of the check
};

class PresenterSettingsView : public SettingsPane {
    Q_OBJECT
public:
    explicit PresenterSettingsView(ShieldCoordinator& coordinator, QWidget* parent = nullptr);
    void refresh() override;

    SettingsKit::ValueSlider* sizeSlider() const { return m_size; }
    SettingsKit::ValueSlider* dimmingSlider() const { return m_dim; }
    SettingsKit::ValueSlider* rippleSizeSlider() const { return m_rippleSize; }
    QCheckBox* holdToggle() const { return m_hold; }
    QCheckBox* rippleToggle() const { return m_ripple; }
    QCheckBox* keystrokeToggle() const { return m_keystrokes; }
    QCheckBox* modifiersOnlyToggle() const { return m_modifiersOnly; }

private:

    SettingsKit::ValueSlider* m_size;
    SettingsKit::ValueSlider* m_dim;
    QCheckBox* m_hold;
    QCheckBox* m_ripple;
    SettingsKit::ValueSlider* m_rippleSize;
    QCheckBox* m_keystrokes;
    QCheckBox* m_modifiersOnly;
};

}  // namespace qv
