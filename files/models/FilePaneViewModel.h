#pragma once

#include "FileRowsModel.h"
#include "files/sides/IFileSide.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QtQml/qqml.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace Tarnivex::Files {

// One pane of the commander: the locations of one computer or the contents of one of its folders, through
// that computer's side. Only the latest listing request may change the pane.
class FilePaneViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the commander model")
    Q_PROPERTY(QString title READ Title CONSTANT FINAL)
    Q_PROPERTY(bool isClient READ IsClient CONSTANT FINAL)
    Q_PROPERTY(QString folder READ FolderText NOTIFY folderChanged FINAL)
    Q_PROPERTY(bool hasFolder READ HasFolder NOTIFY folderChanged FINAL)
    Q_PROPERTY(QString location READ Location NOTIFY locationChanged FINAL)
    Q_PROPERTY(Tarnivex::Files::FileRowsModel* rows READ RowsModel CONSTANT FINAL)
    Q_PROPERTY(bool isActive READ IsActive WRITE SetActive NOTIFY isActiveChanged FINAL)
    Q_PROPERTY(bool isBusy READ IsBusy NOTIFY isBusyChanged FINAL)
    Q_PROPERTY(QString message READ MessageText NOTIFY messageChanged FINAL)
    Q_PROPERTY(bool hasMessage READ HasMessage NOTIFY hasMessageChanged FINAL)
    Q_PROPERTY(bool isMessageError READ IsMessageError NOTIFY isMessageErrorChanged FINAL)
    Q_PROPERTY(QString unavailableReason READ UnavailableReasonText NOTIFY unavailableReasonChanged FINAL)
    Q_PROPERTY(bool isAvailable READ IsAvailable NOTIFY isAvailableChanged FINAL)
    Q_PROPERTY(QString selectName READ SelectNameText NOTIFY loaded FINAL)

public:
    FilePaneViewModel(QString title, bool isClient, QObject* parent = nullptr);

    const QString& Title() const { return title_; }
    bool IsClient() const { return isClient_; }
    const std::shared_ptr<IFileSide>& Side() const { return side_; }
    void SetSide(std::shared_ptr<IFileSide> side) { side_ = std::move(side); }
    const std::optional<QString>& Folder() const { return folder_; }
    QString FolderText() const { return folder_.value_or(QString()); }
    bool HasFolder() const { return folder_.has_value(); }
    void SetFolder(std::optional<QString> folder);
    QString Location() const;
    FileRowsModel* RowsModel() { return &rows_; }
    const FileRowsModel& Rows() const { return rows_; }
    bool IsActive() const { return isActive_; }
    void SetActive(bool active);
    bool IsBusy() const { return isBusy_; }
    void SetBusy(bool busy);
    const std::optional<QString>& Message() const { return message_; }
    QString MessageText() const { return message_.value_or(QString()); }
    bool HasMessage() const { return message_ && !message_->isEmpty(); }
    void SetMessage(std::optional<QString> message);
    bool IsMessageError() const { return isMessageError_; }
    void SetMessageError(bool error);
    // Shows `message` as the pane's error line.
    void ShowError(const QString& message);
    const std::optional<QString>& UnavailableReason() const { return unavailableReason_; }
    QString UnavailableReasonText() const { return unavailableReason_.value_or(QString()); }
    bool IsAvailable() const { return !unavailableReason_.has_value(); }
    void SetUnavailableReason(std::optional<QString> reason);
    const std::optional<QString>& SelectName() const { return selectName_; }
    QString SelectNameText() const { return selectName_.value_or(QString()); }
    const QSet<QString>& RootPaths() const { return rootPaths_; }

    // No side, the reason shown, no rows; a listing still on its way is dropped. The folder stays.
    void SetUnavailable(QString reason);
    QCoro::Task<void> LoadAsync(std::optional<QString> folder,
                                std::optional<QString> selectName = std::nullopt);
    QCoro::Task<void> UpAsync();
    QCoro::Task<void> OpenAsync(std::shared_ptr<const FileRowViewModel> row);

    // For the view: started and not awaited, a failure goes to the unexpected-error handling.
    Q_INVOKABLE void up();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void open(int row);

Q_SIGNALS:
    void folderChanged();
    void locationChanged();
    void isActiveChanged();
    void isBusyChanged();
    void messageChanged();
    void hasMessageChanged();
    void isMessageErrorChanged();
    void unavailableReasonChanged();
    void isAvailableChanged();
    // Raised each time a listing has been shown.
    void loaded();

private:
    const QString title_;
    const bool isClient_;
    std::shared_ptr<IFileSide> side_;
    std::optional<QString> folder_;
    FileRowsModel rows_;
    bool isActive_ = false;
    bool isBusy_ = false;
    std::optional<QString> message_;
    bool isMessageError_ = false;
    std::optional<QString> unavailableReason_;
    std::optional<QString> selectName_;
    // Paths of the locations, compared ignoring case (stored case-folded).
    QSet<QString> rootPaths_;
    quint64 loads_ = 0;
};

} // namespace Tarnivex::Files
