#include "HomeWindows.h"

#include "core/ErrorSink.h"
#include "core/Trace.h"
#include "core/UnexpectedErrors.h"
#include "files/window/FileCommanderWindow.h"
#include "localization/CountryFlagImageProvider.h"
#include "localization/SessionsTexts.h"
#include "views/screen/ScreenTabsWindow.h"
#include "views/screen/ScreenViewerView.h"
#include "views/screen/ScreenViewerWindow.h"
#include "workspace/chat/ChatSessionViewModel.h"
#include "workspace/chat/ChatViewController.h"
#include "workspace/chat/ChatWindow.h"
#include "workspace/chat/ScreenViewChat.h"
#include "workspace/chat/SupportChat.h"
#include "workspace/support/AdminCredentialsViewModel.h"
#include "workspace/support/ChatViewRequest.h"
#include "workspace/support/ScreenViewRequest.h"
#include "workspace/support/SupportPanelViewModel.h"
#include "workspace/support/SupportRequestItemViewModel.h"
#include "workspace/support/TransferNotice.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <new>
#include <stdexcept>

namespace Tarnivex::Home {

namespace {

// Restores a minimised window and brings it forward; any other state stays.
void BringForward(QWindow& window)
{
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.requestActivate();
}

} // namespace

QQuickWindow* CreateOwnedWindow(QQmlEngine& engine, const QString& file, const QVariant& model,
                                QWindow* owner)
{
    QQmlComponent component(&engine, QUrl(u"qrc:/Tarnivex/Workspace/"_qs + file));
    // Qt 6.4 crashes when a component that failed to load is asked for an object with initial properties.
    QQuickWindow* window = nullptr;
    if (component.isReady()) {
        window = qobject_cast<QQuickWindow*>(component.createWithInitialProperties(
            {{u"viewModel"_qs, model}, {u"owner"_qs, QVariant::fromValue(static_cast<QObject*>(owner))}}));
    }
    if (!window)
        Core::Trace(u"Fenêtre impossible ("_qs + file + u") : "_qs + component.errorString());
    return window;
}

HomeWindows::HomeWindows(QObject* parent) : QObject(parent)
{
    // The chat's Files button opens the request's file commander, over the page's engine.
    Workspace::ChatViewController::SetFilesOpener(
        [self = QPointer<HomeWindows>(this)](Workspace::ChatSessionViewModel& chat, QWindow* owner) {
            if (self)
                self->OpenFiles(chat, owner);
        });
}

void HomeWindows::copyAddress(const QString& address, CopyFeedback* feedback)
{
    if (address.isEmpty() || !feedback)
        return;
    ClipboardWriter write = writer_;
    if (!write) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard)
            return;
        write = [clipboard](const QString& text) {
            clipboard->setText(text);
            // The clipboard says nothing of a refusal: what it holds afterwards tells.
            if (clipboard->text() != text)
                throw std::runtime_error(Localization::SessionsTexts::UnknownReason().toStdString());
        };
    }
    try {
        write(address);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        feedback->ShowFailure(Core::MessageOf(error));
        return;
    }
    feedback->ShowCopied();
}

HomeWindows::~HomeWindows()
{
    Workspace::ChatViewController::SetFilesOpener({});
    subscriptions_.clear();
    closeAll();
}

QQmlEngine* HomeWindows::Engine() const
{
    return engine_ ? engine_ : qmlEngine(this);
}

void HomeWindows::SetEngine(QQmlEngine* engine)
{
    engine_ = engine;
    AddPictures();
}

void HomeWindows::componentComplete()
{
    AddPictures();
}

void HomeWindows::AddPictures()
{
    // The request rows show the customer's country as "image://flags/<code>".
    QQmlEngine* engine = Engine();
    const QString flags = QString::fromLatin1(Localization::CountryFlagImageProvider::Name);
    if (engine && !engine->imageProvider(flags))
        engine->addImageProvider(flags, new Localization::CountryFlagImageProvider());
}

void HomeWindows::SetPanel(Workspace::SupportPanelViewModel* panel)
{
    if (panel == panel_)
        return;
    subscriptions_.clear();
    panel_ = panel;
    if (panel) {
        // The panel raises its view events on the UI thread; a handler runs only while this object lives,
        // since the subscriptions end with it.
        subscriptions_.push_back(panel->ScreenViewRequested.Subscribe(
            [this](const Workspace::ScreenViewRequest& r) { OpenScreen(r); }));
        subscriptions_.push_back(
            panel->ScreenViewClosed.Subscribe([this](const QUuid& id) { CloseScreen(id); }));
        subscriptions_.push_back(panel->ScreenViewReconnectRequested.Subscribe([this](const QUuid& id) {
            // The view starts its session again only when its link failed or waits for a retry.
            if (Views::ScreenViewerView* view = Screen(id))
                view->Reconnect();
        }));
        subscriptions_.push_back(
            panel->ChatViewRequested.Subscribe([this](const Workspace::ChatViewRequest& r) { OpenChat(r); }));
        subscriptions_.push_back(panel->ChatViewClosed.Subscribe([this](const QUuid& id) { CloseChat(id); }));
        // A colleague's answer shows in the request's open screen view; without one the panel's notice says
        // it.
        subscriptions_.push_back(
            panel->TransferNoticeRaised.Subscribe([this](const Workspace::TransferNotice& notice) {
                if (Views::ScreenViewerView* view = Screen(notice.RequestId))
                    view->ShowNotice(notice.Text);
            }));
    }
    Q_EMIT panelChanged();
}

void HomeWindows::SetWindowPerSupport(bool value)
{
    if (value == windowPerSupport_)
        return;
    windowPerSupport_ = value;
    Q_EMIT windowPerSupportChanged();
}

void HomeWindows::SetScreenSettings(Views::ScreenViewSettings* settings)
{
    if (settings == settings_)
        return;
    // The views already open keep the settings they started with.
    settings_ = settings;
    Q_EMIT screenSettingsChanged();
}

Views::ScreenTabsWindow& HomeWindows::Tabs()
{
    if (!tabsWindow_) {
        auto* window = new Views::ScreenTabsWindow(*Engine(), Owner());
        tabsWindow_ = window;
        connect(window, &Views::ScreenTabsWindow::windowClosed, this, [this, window] {
            if (tabsWindow_ == window)
                tabsWindow_ = nullptr;
            window->deleteLater();
        });
    }
    return *tabsWindow_;
}

void HomeWindows::OpenScreen(const Workspace::ScreenViewRequest& request)
{
    if (Views::ScreenViewerView* open = Screen(request.RequestId)) {
        QWindow* host = open->HostWindow();
        if (!host)
            return;
        if (auto* tabs = qobject_cast<Views::ScreenTabsWindow*>(host))
            tabs->Present(open);
        else
            BringForward(*host);
        return;
    }
    QQmlEngine* engine = Engine();
    if (!engine || !request.CreateViewer)
        return;

    // The view takes the request whole. Its end of the session is part of the view's stop, so that a
    // sign-out or the exit, which wait for the views to stop, find the session ended on the server; the
    // page's own closings take it back first. The switch of the customer's sound starts as the request says.
    auto* view = new Views::ScreenViewerView(*engine, request);
    view->SetSettings(*ScreenSettings());
    view->SetAudioOn(request.ClientSoundAtStart);
    const auto* screenChat = qobject_cast<const Workspace::ScreenViewChat*>(request.Chat.get());
    if (const QPointer<Workspace::ChatSessionViewModel> chat = screenChat ? screenChat->Session() : nullptr) {
        view->OpenFiles = [self = QPointer<HomeWindows>(this), chat](QWindow* owner) {
            if (self && chat)
                self->OpenFiles(*chat, owner);
        };
    }

    const QUuid id = request.RequestId;
    connect(view, &Views::ScreenViewerView::closed, this, [this, id, view] { OnScreenClosed(id, view); });
    screens_.insert(id, view);
    Q_EMIT screensChanged();

    // The option as it is now: screens already open stay where they are.
    if (windowPerSupport_) {
        auto* window = new Views::ScreenViewerWindow(view, Owner());
        connect(window, &Views::ScreenViewerWindow::windowClosed, window, &QObject::deleteLater);
        window->show();
        window->requestActivate();
    } else {
        Tabs().Add(view);
    }
}

QWindow* HomeWindows::Owner() const
{
    // The page that declares this object is in the main window.
    if (owner_)
        return owner_;
    const auto* page = qobject_cast<const QQuickItem*>(parent());
    return page ? page->window() : nullptr;
}

void HomeWindows::SetOwner(QWindow* owner)
{
    owner_ = owner;
}

void HomeWindows::OpenFiles(Workspace::ChatSessionViewModel& chat, QWindow* owner)
{
    if (QQmlEngine* engine = Engine())
        Files::FileCommanderWindow::Open(chat, owner, *engine);
}

void HomeWindows::OnScreenClosed(const QUuid& requestId, Views::ScreenViewerView* view)
{
    const auto found = screens_.constFind(requestId);
    if (found == screens_.cend() || found.value() != view)
        return;
    screens_.erase(found);
    Q_EMIT screensChanged();
}

void HomeWindows::CloseScreen(const QUuid& requestId)
{
    const QPointer<Views::ScreenViewerView> view = screens_.take(requestId);
    if (!view)
        return;
    Q_EMIT screensChanged();
    // Only a view closed from its own window or tab, or by the exit or a sign-out, ends its session.
    view->SetEndWhenClosed({});
    view->close();
}

void HomeWindows::OpenChat(const Workspace::ChatViewRequest& request)
{
    if (!request.Item)
        return;
    const QUuid id = request.Item->Id();
    if (Workspace::ChatWindow* open = Chat(id)) {
        if (request.Activate && open->Window()) {
            BringForward(*open->Window());
            open->Watch();
        }
        return;
    }
    // A chat that asks for attention shows in the request's open screen view when its panel opens there.
    if (!request.Activate) {
        if (Views::ScreenViewerView* view = Screen(id); view && view->ShowChat())
            return;
    }
    auto* chat = qobject_cast<Workspace::ChatSessionViewModel*>(request.Item->Chat().ViewModel());
    QQmlEngine* engine = Engine();
    if (!chat || !engine)
        return;
    auto* window = new Workspace::ChatWindow(*engine, chat, request.Activate, this);
    if (!window->Window()) {
        delete window;
        return;
    }
    // A window opened for a message that arrived by itself does not take the focus.
    window->Window()->setFlag(Qt::WindowDoesNotAcceptFocus, !request.Activate);
    connect(window->Window(), &QWindow::visibleChanged, this, [this, id, window](bool visible) {
        if (visible)
            return;
        if (chats_.value(id) == window) {
            chats_.remove(id);
            Q_EMIT chatsChanged();
        }
        window->deleteLater();
    });
    chats_.insert(id, window);
    Q_EMIT chatsChanged();
    window->Show();
    if (!request.Activate)
        window->Window()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
}

void HomeWindows::CloseChat(const QUuid& requestId)
{
    if (const QPointer<Workspace::ChatWindow> window = chats_.take(requestId)) {
        Q_EMIT chatsChanged();
        if (window->Window())
            window->Window()->close();
    }
    Files::FileCommanderWindow::CloseFor(requestId);
}

void HomeWindows::openDeviceAccess(Workspace::DevicesViewModel* devices, QWindow* owner)
{
    QQmlEngine* engine = Engine();
    if (!devices || !engine || !owner)
        return;
    const auto [model, existed] = devices->OpenAccess();
    if (!model)
        return;
    if (existed) {
        if (accessWindow_)
            accessWindow_->requestActivate();
        return;
    }
    QQuickWindow* window =
        CreateOwnedWindow(*engine, u"Devices/DeviceAccessWindow.qml"_qs, QVariant::fromValue(model), owner);
    if (!window) {
        devices->SetAccessModel(nullptr);
        return;
    }
    accessWindow_ = window;
    const QPointer<Workspace::DevicesViewModel> section = devices;
    connect(window, &QWindow::visibleChanged, this, [this, window, section](bool visible) {
        if (visible)
            return;
        if (accessWindow_ == window)
            accessWindow_ = nullptr;
        // The window goes first, then its model: the next opening builds and loads a fresh one. A section
        // already gone took its model with it.
        if (section) {
            connect(window, &QObject::destroyed, section, [section] {
                if (section)
                    section->SetAccessModel(nullptr);
            });
        }
        window->deleteLater();
    });
    window->show();
    window->requestActivate();
}

void HomeWindows::openAdminCredentials(Workspace::SupportPanelViewModel* panel,
                                       Workspace::SupportRequestItemViewModel* item, bool permanent,
                                       QWindow* owner)
{
    QQmlEngine* engine = Engine();
    if (!panel || !engine || !owner)
        return;
    Workspace::AdminCredentialsViewModel* model = panel->CreateAdminCredentials(item, permanent);
    if (!model)
        return;
    QQuickWindow* window = CreateOwnedWindow(*engine, u"Support/AdminCredentialsWindow.qml"_qs,
                                             QVariant::fromValue(model), owner);
    if (!window) {
        delete model;
        return;
    }
    // The window keeps its model; both go when it closes.
    model->setParent(window);
    connect(window, &QWindow::visibleChanged, window, [window](bool visible) {
        if (!visible)
            window->deleteLater();
    });
    window->show();
    window->requestActivate();
}

void HomeWindows::closeAll()
{
    const auto screenIds = screens_.keys();
    for (const QUuid& id : screenIds) {
        if (const QPointer<Views::ScreenViewerView> view = screens_.take(id); view && !view->IsStopping()) {
            view->SetEndWhenClosed({});
            view->close();
        }
    }
    const auto chatIds = chats_.keys();
    for (const QUuid& id : chatIds) {
        if (const QPointer<Workspace::ChatWindow> window = chats_.take(id); window && window->Window())
            window->Window()->close();
    }
    if (!screenIds.isEmpty())
        Q_EMIT screensChanged();
    if (!chatIds.isEmpty())
        Q_EMIT chatsChanged();
}

} // namespace Tarnivex::Home
