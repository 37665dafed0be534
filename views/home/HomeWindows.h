#pragma once

#include "core/Event.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QUuid>
#include <QWindow>
#include <QtQml/qqml.h>

#include <chrono>
#include <functional>
#include <vector>

#include "views/home/CopyFeedback.h"
#include "views/screen/ScreenTabsWindow.h"
#include "views/screen/ScreenViewerView.h"
#include "workspace/chat/ChatWindow.h"
#include "workspace/devices/DeviceAccessViewModel.h"
#include "workspace/devices/DevicesViewModel.h"
#include "workspace/support/ChatViewRequest.h"
#include "workspace/support/ScreenViewRequest.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"

class QQmlEngine;
class QQuickWindow;

namespace Tarnivex::Home {

// Where the support workspace meets the windows: the remote screen views (each in a window of its own or
// as a tab of the one shared tabs window, as the screen option says at the moment a screen opens) and the
// chat windows, one of each per support request, brought forward when asked for again. The home page
// declares one and binds its panel; when the page goes, the screen views and chat windows close. UI thread.
class HomeWindows : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_MOC_INCLUDE("workspace/support/SupportRequestItemViewModel.h")
    Q_PROPERTY(
        Tarnivex::Workspace::SupportPanelViewModel* panel READ Panel WRITE SetPanel NOTIFY panelChanged FINAL)
    Q_PROPERTY(bool windowPerSupport READ WindowPerSupport WRITE SetWindowPerSupport NOTIFY
                   windowPerSupportChanged FINAL)
    // The screen settings its views share: the console's, or without them this object's own.
    Q_PROPERTY(Tarnivex::Views::ScreenViewSettings* screenSettings READ ScreenSettings WRITE SetScreenSettings
                   NOTIFY screenSettingsChanged FINAL)
    Q_PROPERTY(int screenCount READ ScreenCount NOTIFY screensChanged FINAL)
    Q_PROPERTY(int chatCount READ ChatCount NOTIFY chatsChanged FINAL)
public:
    // Puts a text on the clipboard; throws with the clipboard's own words when it did not take it.
    using ClipboardWriter = std::function<void(const QString&)>;

    explicit HomeWindows(QObject* parent = nullptr);
    ~HomeWindows() override;

    Workspace::SupportPanelViewModel* Panel() const { return panel_; }
    // Subscribes to the panel's view events; a later panel replaces the earlier one's subscriptions.
    void SetPanel(Workspace::SupportPanelViewModel* panel);
    bool WindowPerSupport() const { return windowPerSupport_; }
    void SetWindowPerSupport(bool value);
    Views::ScreenViewSettings* ScreenSettings() { return settings_ ? settings_.data() : &ownSettings_; }
    void SetScreenSettings(Views::ScreenViewSettings* settings);
    // The engine of the windows' layouts; by default this object's own. The page's pictures that the
    // engine lacks (the customers' country flags) are added to it.
    void SetEngine(QQmlEngine* engine);
    // The window that owns the screen windows and the tabs window: by default the page's.
    QWindow* Owner() const;
    void SetOwner(QWindow* owner);
    void classBegin() override {}
    void componentComplete() override;

    void OpenScreen(const Workspace::ScreenViewRequest& request);
    void OpenChat(const Workspace::ChatViewRequest& request);
    void CloseScreen(const QUuid& requestId);
    void CloseChat(const QUuid& requestId);
    // The organisation's device access window, once: a new access model opens it (owned by `owner`), an
    // existing one brings it forward. Its closing makes the devices section forget the model. Nothing
    // without an owner window.
    Q_INVOKABLE void openDeviceAccess(Tarnivex::Workspace::DevicesViewModel* devices, QWindow* owner);
    QQuickWindow* AccessWindow() const { return accessWindow_; }

    // The administrator credentials dialog of a request, modal over `owner`: each click opens one, which the
    // panel's sealed sending serves; it closes itself once the sending went through.
    Q_INVOKABLE void openAdminCredentials(Tarnivex::Workspace::SupportPanelViewModel* panel,
                                          Tarnivex::Workspace::SupportRequestItemViewModel* item,
                                          bool permanent, QWindow* owner);

    // Puts the address on the clipboard and says so on the button that asked (`feedback`), or why it could
    // not. Nothing, and no word, without an address or a clipboard.
    Q_INVOKABLE void copyAddress(const QString& address, Tarnivex::Home::CopyFeedback* feedback);
    // The system clipboard unless a test gives its own.
    void SetClipboardWriter(ClipboardWriter writer) { writer_ = std::move(writer); }

    // The page leaves: every screen view and chat window closes, without ending any device session.
    Q_INVOKABLE void closeAll();

    Views::ScreenViewerView* Screen(const QUuid& requestId) const { return screens_.value(requestId); }
    Workspace::ChatWindow* Chat(const QUuid& requestId) const { return chats_.value(requestId); }
    Views::ScreenTabsWindow* TabsWindow() const { return tabsWindow_; }
    int ScreenCount() const { return int(screens_.size()); }
    int ChatCount() const { return int(chats_.size()); }

Q_SIGNALS:
    void panelChanged();
    void windowPerSupportChanged();
    void screenSettingsChanged();
    void screensChanged();
    void chatsChanged();

private:
    QQmlEngine* Engine() const;
    void AddPictures();
    // The request's file commander, opened over its chat.
    void OpenFiles(Workspace::ChatSessionViewModel& chat, QWindow* owner);
    void OnScreenClosed(const QUuid& requestId, Views::ScreenViewerView* view);
    Views::ScreenTabsWindow& Tabs();

    QPointer<Workspace::SupportPanelViewModel> panel_;
    QQmlEngine* engine_ = nullptr;
    QPointer<QWindow> owner_;
    bool windowPerSupport_ = false;
    QPointer<Views::ScreenViewSettings> settings_;
    Views::ScreenViewSettings ownSettings_;
    QHash<QUuid, QPointer<Views::ScreenViewerView>> screens_;
    QHash<QUuid, QPointer<Workspace::ChatWindow>> chats_;
    QPointer<Views::ScreenTabsWindow> tabsWindow_;
    QPointer<QQuickWindow> accessWindow_;
    std::vector<Core::Subscription> subscriptions_;
    ClipboardWriter writer_;
};

// A window of the workspace's views (`file`, under its QML folder) over `model`, placed over `owner`; none
// (and a trace line) when its layout cannot be built.
QQuickWindow* CreateOwnedWindow(QQmlEngine& engine, const QString& file, const QVariant& model,
                                QWindow* owner);

} // namespace Tarnivex::Home
