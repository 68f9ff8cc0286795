#pragma once

// The popover under the tray icon: the state of the shield, the active profile, the notices
// that need the user, and a control for every feature. It keeps no state of its own: it reads
// the coordinator, redraws on the coordinator's change signals, and every control calls one
// coordinator operation (or one engine the coordinator owns).
//
// Sections, top to bottom: header (name, gear), the main shield button with the profile
// summary, the profile chips, up to four banners (leftover hidden apps, capture not tested,
// Do Not Disturb scripts missing, notice), the four action tiles with the mask controls, the
// auto-redaction row, the presenter checkboxes, and the footer (Settings…, Quit).

#include "Quillvane/SettingsNavigation.h"

#include "QuillvaneModels/ShieldProfile.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace qv {

class ShieldCoordinator;

// A button drawn as a rounded card; its content is an ordinary layout of labels.
class CardButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CardButton(QWidget* parent = nullptr);
    void setLook(const QBrush& fill, const QColor& border, double radius);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush m_fill;
    QColor m_border = Qt::transparent;
    double m_radius = 10;
};

class ShieldPopoverView : public QWidget {
    Q_OBJECT
public:
    static constexpr int popoverWidth = 340;

    struct Actions {
        // Closes the popover, then opens the settings window (at `tab` when given).
        std::function<void(std::optional<SettingsTab>)> openSettings;
        std::function<void()> close;  // closes the popover
        std::function<void()> quit;   // the application's one quit road
    };

    ShieldPopoverView(ShieldCoordinator& coordinator, Actions actions, QWidget* parent = nullptr);

    // The text under the main button: the active profile's steps joined by " · ".
    static QString profileSummary(const ShieldProfile& profile);
    // The Draw mask tile's detail for these counts.
    static QString drawMaskDetail(int totalMasks, bool paused);

    // Reads the coordinator again (called on each of its change signals).
    void refresh();
    // The height the content needs at the popover's width.
    int contentHeight() const;

signals:
    // The content changed size (a banner came or went).
    void contentResized();

protected:
    // Each opening asks the shortcut folder again, so the Do Not Disturb banner follows it.
    void showEvent(QShowEvent* event) override;
    // A change of the interface language shows at once in every text.
    void changeEvent(QEvent* event) override;

private:
    struct Tile {
        CardButton* button = nullptr;
        QLabel* symbol = nullptr;
        QLabel* title = nullptr;
        QLabel* detail = nullptr;
        QString symbolName;
    };
    struct Banner {
        QWidget* frame = nullptr;
        QLabel* text = nullptr;
    };

    static constexpr int chipPadding = 4;
    static int chipTextWidth(int chips);
    void build();
    void buildBanners();
    void buildLeftoverBanner();
    void buildNoticeBanner();
    void buildTilesAndMaskRow();
    void buildAutoRedactionRow();
    void buildPresenterRow();
    void buildFooter();
    void retranslate();
    void applyTabOrder();
    QWidget* buildHeader();
    QWidget* buildShieldButton();
    Banner buildBanner(const QString& objectName, const QString& symbol, const QColor& tint, QWidget* content,
                       QLabel* text);
    Banner buildBannerWithButton(const QString& name, const QString& symbol, const QColor& tint, const QString& text,
                                 const QString& buttonName, const QString& buttonText, SettingsTab tab);
    Tile buildTile(const QString& objectName, const QString& symbol, const QString& title, const QString& hint);
    void rebuildChips();
    void refreshShieldButton(const ShieldProfile& profile, bool on);
    void refreshBanners(const ShieldProfile& profile);
    void refreshTilesAndMaskRow(const ShieldProfile& profile, bool on);
    void refreshTile(Tile& tile, const QString& detail, bool on);
    void toggleNotes();
    void resolveLeftoverApps(bool restore);
    void setPixmap(QLabel* label, const QString& symbol, double side, const QColor& colour);
    QColor secondary(double alpha) const;
    QColor accent(double alpha) const;

    ShieldCoordinator& m_coordinator;
    Actions m_actions;
    bool m_refreshing = false;

    QVBoxLayout* m_root = nullptr;
    CardButton* m_shieldButton = nullptr;
    QLabel* m_shieldSymbol = nullptr;
    QLabel* m_shieldTitle = nullptr;
    QLabel* m_shieldSummary = nullptr;
    QLabel* m_shieldHint = nullptr;
    QHBoxLayout* m_titleRow = nullptr;
    QHBoxLayout* m_hintRow = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    std::vector<CardButton*> m_chips;
    QList<QUuid> m_chipIds;
    Banner m_leftoverBanner;
    Banner m_captureBanner;
    Banner m_focusBanner;
    Banner m_noticeBanner;
    Tile m_drawTile;
    Tile m_scanTile;
    Tile m_notesTile;
    Tile m_spotlightTile;
    QWidget* m_maskRow = nullptr;
    QPushButton* m_pauseButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPushButton* m_peekButton = nullptr;
    QButtonGroup* m_modeGroup = nullptr;
    QCheckBox* m_rippleCheck = nullptr;
    QCheckBox* m_keystrokeCheck = nullptr;
};

}  // namespace qv
