// The coordinator's operations for notes, opening at login and the screen-capture confirmation.

#include "Quillvane/ShieldCoordinator.h"

#include "QuillvaneModels/Clock.h"
#include "QuillvaneModels/L10n.h"

#include <QTimer>

namespace qv {

// The notes part of the shield hands every change of the list to the panel; these operations
// change the settings and tell the panel which note it shows.

void ShieldCoordinator::selectNote(const QUuid& id) {
    auto it = std::find_if(m_settings.notes.begin(), m_settings.notes.end(), [&](const GhostNoteDocument& n) { return n.id == id; });
    if (it == m_settings.notes.end()) return;
    const GhostNoteDocument note = *it;
    mutateSettings([&](AppSettings& s) { s.activeNoteID = id; });
    m_ghostNotes->setDocument(note);
}

void ShieldCoordinator::renameNote(const QUuid& id, const QString& title) {
    auto it = std::find_if(m_settings.notes.begin(), m_settings.notes.end(), [&](const GhostNoteDocument& n) { return n.id == id; });
    if (it == m_settings.notes.end()) return;
    const auto index = it - m_settings.notes.begin();
    mutateSettings([&](AppSettings& s) { s.notes[index].title = title; });  // the time stays
    if (m_ghostNotes->document().id == id) {
        GhostNoteDocument shown = m_ghostNotes->document();
        shown.title = title;
        m_ghostNotes->setDocument(shown);
    }
}

void ShieldCoordinator::deleteNote(const QUuid& id) {
    mutateSettings([&](AppSettings& s) {
        std::erase_if(s.notes, [&](const GhostNoteDocument& n) { return n.id == id; });
    });
    mutateSettings([](AppSettings& s) { s.normalize(); });
    if (const std::optional<GhostNoteDocument> active = m_settings.activeNote()) {
        m_ghostNotes->setDocument(*active);
    }
}

void ShieldCoordinator::newNote() {
    GhostNoteDocument note;
    note.id = newUuid();
    note.title = L(QStringLiteral("New note"));
    note.markdownBody = L(QStringLiteral("# New note\n- First point"));
    note.updatedAt = now();
    mutateSettings([&](AppSettings& s) { s.notes.push_back(note); });
    mutateSettings([&](AppSettings& s) { s.activeNoteID = note.id; });
    m_ghostNotes->setDocument(note);
    if (m_ghostNotes->isVisible()) m_ghostNotes->setEditing(true);
}

void ShieldCoordinator::runStealthSelfCheck(std::function<void()> done) {
    if (m_ghostNotes->isVisible()) {
        m_ghostNotes->runStealthSelfCheck(std::move(done));
        return;
    }
    showNotes();
    // Give the panel a moment to be drawn before it is looked for.
    m_services.timers->singleShot(0.35, guarded([this, done = std::move(done)] { m_ghostNotes->runStealthSelfCheck(done); }));
}

void ShieldCoordinator::setLaunchAtLogin(bool on) {
    if (!m_loginItem) return;
    if (const std::optional<QString> error = m_loginItem->setEnabled(on)) setNotice(*error);
}

bool ShieldCoordinator::isLaunchAtLoginEnabled() const { return m_loginItem && m_loginItem->isEnabled(); }

void ShieldCoordinator::setConfirmation(const ScreenCaptureConfirmation& confirmation) {
    assign(m_screenCaptureConfirmation, confirmation, &ShieldCoordinator::screenCaptureConfirmationChanged);
}

void ShieldCoordinator::confirmScreenCapture(std::function<void()> done) {
    if (m_screenCaptureConfirmation.state == ScreenCaptureConfirmation::State::confirming || !m_permissionCenter) {
        if (done) QTimer::singleShot(0, this, done);
        return;
    }
    setConfirmation(ScreenCaptureConfirmation::confirming());
    std::weak_ptr<bool> alive = m_alive;
    m_permissionCenter->confirmScreenCapture([this, alive, done = std::move(done)](std::optional<Date> date) {
        if (alive.expired()) return;
        setConfirmation(date ? ScreenCaptureConfirmation::confirmed(*date) : ScreenCaptureConfirmation::failed());
        if (done) done();
    });
}

bool ShieldCoordinator::needsScreenCaptureConfirmation() const {
    return m_permissions.screenRecording && !m_isShieldActive && m_screenCaptureConfirmation.needsConfirmation();
}

void ShieldCoordinator::autoConfirmScreenCaptureIfNeeded() {
    if (!m_permissions.screenRecording || m_autoConfirmTried || m_isShieldActive ||
        m_screenCaptureConfirmation.state != ScreenCaptureConfirmation::State::unconfirmed)
        return;
    m_autoConfirmTried = true;
    confirmScreenCapture();
}

}  // namespace qv
