/*
 * Holds what a support request card displays as five QObject parts that QML can read but not
 * create or assign. Every property has a getter over a stored field and no WRITE, so data flows
 * one way: SupportRequestItemViewModel, a friend of each part, sets the private fields, and the
 * matching signal makes QML bindings read the getter again. The parts compute nothing. Flags such
 * as hasLocation and the text they go with are separate fields, so whoever writes one must keep
 * the other in step and signal both.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqml.h>

namespace Tarnivex::Workspace {

// Pointers are all this header needs of the list model; Q_MOC_INCLUDE below brings the full type
// into the moc-generated code, which needs it for the colleagues property.
class ObjectListModel;
class SupportRequestItemViewModel;

// The parts of a support request item, grouped as the card reads them. The item alone writes them, from
// its one derivation step, and each property notifies when its value really changes.

// The customer's computer as the card shows it: present, online, where it connects from.
class SupportRequestAgent final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a support request item")
    Q_PROPERTY(bool isPresent READ IsPresent NOTIFY isPresentChanged FINAL)
    Q_PROPERTY(bool isOnline READ IsOnline NOTIFY isOnlineChanged FINAL)
    Q_PROPERTY(QString countryCode READ CountryCode NOTIFY countryCodeChanged FINAL)
    Q_PROPERTY(bool isLocationHidden READ IsLocationHidden NOTIFY isLocationHiddenChanged FINAL)
    Q_PROPERTY(QString locationLabel READ LocationLabel NOTIFY locationLabelChanged FINAL)
    Q_PROPERTY(bool hasLocation READ HasLocation NOTIFY hasLocationChanged FINAL)
    Q_PROPERTY(QString addressWarning READ AddressWarning NOTIFY addressWarningChanged FINAL)
    Q_PROPERTY(bool hasAddressWarning READ HasAddressWarning NOTIFY hasAddressWarningChanged FINAL)
public:
    // The parent has no default, so the caller must name an owner; Qt then deletes the part along
    // with it.
    explicit SupportRequestAgent(QObject* parent) : QObject(parent) {}

    bool IsPresent() const { return isPresent_; }
    // Independent of IsPresent: nothing here forces it to false when the computer is absent, so a
    // caller that means "there and online" tests both, as the list's connected counter does
    // through the item.
    bool IsOnline() const { return isOnline_; }
    // Returned by reference to the stored string, like the other texts here: a later write shows
    // through it, and it is valid just as long as the part, so keep a copy to compare with an
    // older value.
    const QString& CountryCode() const { return countryCode_; }
    bool IsLocationHidden() const { return isLocationHidden_; }
    const QString& LocationLabel() const { return locationLabel_; }
    // Stored rather than worked out from LocationLabel: filling the label alone leaves this false
    // and QML unaware.
    bool HasLocation() const { return hasLocation_; }
    const QString& AddressWarning() const { return addressWarning_; }
    bool HasAddressWarning() const { return hasAddressWarning_; }

Q_SIGNALS:
    // None of these signals carries a value; the receiver calls the getter. The field must
    // therefore be written before its signal is sent, or a binding reads the old value and is not
    // told again.
    void isPresentChanged();
    void isOnlineChanged();
    void countryCodeChanged();
    void isLocationHiddenChanged();
    void locationLabelChanged();
    void hasLocationChanged();
    void addressWarningChanged();
    // Separate from addressWarningChanged: when one warning text is swapped for another, the text
    // changes while this flag stays true and needs no signal.
    void hasAddressWarningChanged();

private:
    // Gives the item class the private fields, in place of setters; any new writer has to go
    // through that class.
    friend class SupportRequestItemViewModel;
    // Before the item's first write the part reads as no computer: absent, offline, no location,
    // no warning.
    bool isPresent_ = false;
    bool isOnline_ = false;
    QString countryCode_;
    bool isLocationHidden_ = false;
    QString locationLabel_;
    bool hasLocation_ = false;
    QString addressWarning_;
    bool hasAddressWarning_ = false;
};

// The elevation's sentence and chip, and which elevation the technician may ask for.
class SupportRequestElevation final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a support request item")
    Q_PROPERTY(QString label READ Label NOTIFY labelChanged FINAL)
    Q_PROPERTY(QString chipLabel READ ChipLabel NOTIFY chipLabelChanged FINAL)
    Q_PROPERTY(bool hasChip READ HasChip NOTIFY hasChipChanged FINAL)
    Q_PROPERTY(bool isWarning READ IsWarning NOTIFY isWarningChanged FINAL)
    Q_PROPERTY(bool canRequestAdmin READ CanRequestAdmin NOTIFY canRequestAdminChanged FINAL)
    Q_PROPERTY(bool canRequestPermanent READ CanRequestPermanent NOTIFY canRequestPermanentChanged FINAL)
    Q_PROPERTY(
        bool canUpgradeToPermanent READ CanUpgradeToPermanent NOTIFY canUpgradeToPermanentChanged FINAL)
public:
    explicit SupportRequestElevation(QObject* parent) : QObject(parent) {}

    const QString& Label() const { return label_; }
    const QString& ChipLabel() const { return chipLabel_; }
    // QML can hide the chip by this flag without testing the text, so it and ChipLabel have to
    // change together.
    bool HasChip() const { return hasChip_; }
    bool IsWarning() const { return isWarning_; }
    // The three permissions are independent flags. This class does not rule out any combination,
    // so which requests exclude one another is decided by the item that sets them.
    bool CanRequestAdmin() const { return canRequestAdmin_; }
    bool CanRequestPermanent() const { return canRequestPermanent_; }
    bool CanUpgradeToPermanent() const { return canUpgradeToPermanent_; }

Q_SIGNALS:
    void labelChanged();
    void chipLabelChanged();
    void hasChipChanged();
    void isWarningChanged();
    void canRequestAdminChanged();
    void canRequestPermanentChanged();
    void canUpgradeToPermanentChanged();

private:
    friend class SupportRequestItemViewModel;
    QString label_;
    QString chipLabel_;
    bool hasChip_ = false;
    bool isWarning_ = false;
    // The permissions start false, so a new part offers no elevation until the item sets one.
    bool canRequestAdmin_ = false;
    bool canRequestPermanent_ = false;
    bool canUpgradeToPermanent_ = false;
};

// Who else takes part: this technician's guest or host, a guest leaving, and a hand-over or
// invitation with the colleagues it can go to.
class SupportRequestGuests final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a support request item")
    Q_PROPERTY(bool isGuest READ IsGuest NOTIFY isGuestChanged FINAL)
    Q_PROPERTY(bool hasHostGuest READ HasHostGuest NOTIFY hasHostGuestChanged FINAL)
    Q_PROPERTY(QString guestChipLabel READ GuestChipLabel NOTIFY guestChipLabelChanged FINAL)
    Q_PROPERTY(QString guestSectionText READ GuestSectionText NOTIFY guestSectionTextChanged FINAL)
    Q_PROPERTY(bool isGuestLeaving READ IsGuestLeaving NOTIFY isGuestLeavingChanged FINAL)
    Q_PROPERTY(QString guestLeavingLabel READ GuestLeavingLabel NOTIFY guestLeavingLabelChanged FINAL)
    Q_PROPERTY(QString guestLeavingHint READ GuestLeavingHint NOTIFY guestLeavingHintChanged FINAL)
    Q_PROPERTY(QString invitedByLabel READ InvitedByLabel NOTIFY invitedByLabelChanged FINAL)
    Q_PROPERTY(QString guestHint READ GuestHint NOTIFY guestHintChanged FINAL)
    Q_PROPERTY(bool canTransfer READ CanTransfer NOTIFY canTransferChanged FINAL)
    Q_PROPERTY(bool showsColleagues READ ShowsColleagues NOTIFY showsColleaguesChanged FINAL)
    Q_PROPERTY(bool isLoadingColleagues READ IsLoadingColleagues NOTIFY isLoadingColleaguesChanged FINAL)
    Q_PROPERTY(bool hasNoColleague READ HasNoColleague NOTIFY hasNoColleagueChanged FINAL)
    Q_PROPERTY(bool isTransferPending READ IsTransferPending NOTIFY isTransferPendingChanged FINAL)
    Q_PROPERTY(
        QString transferPendingLabel READ TransferPendingLabel NOTIFY transferPendingLabelChanged FINAL)
    Q_PROPERTY(QString transferStatus READ TransferStatus NOTIFY transferStatusChanged FINAL)
    Q_PROPERTY(bool hasTransferStatus READ HasTransferStatus NOTIFY hasTransferStatusChanged FINAL)
    Q_MOC_INCLUDE("workspace/devices/ObjectListModel.h")
    Q_PROPERTY(Tarnivex::Workspace::ObjectListModel* colleagues READ Colleagues CONSTANT FINAL)
public:
    // The model comes from outside and is kept as a plain pointer: it is neither checked for null
    // nor given a new parent, so its owner must keep it alive as long as this part.
    SupportRequestGuests(ObjectListModel* colleagues, QObject* parent)
        : QObject(parent), colleagues_(colleagues)
    {
    }

    bool IsGuest() const { return isGuest_; }
    bool HasHostGuest() const { return hasHostGuest_; }
    const QString& GuestChipLabel() const { return guestChipLabel_; }
    const QString& GuestSectionText() const { return guestSectionText_; }
    bool IsGuestLeaving() const { return isGuestLeaving_; }
    const QString& GuestLeavingLabel() const { return guestLeavingLabel_; }
    const QString& GuestLeavingHint() const { return guestLeavingHint_; }
    const QString& InvitedByLabel() const { return invitedByLabel_; }
    const QString& GuestHint() const { return guestHint_; }
    bool CanTransfer() const { return canTransfer_; }
    bool ShowsColleagues() const { return showsColleagues_; }
    // A list still loading and a load that found nobody can both have zero rows; this flag and
    // HasNoColleague tell them apart.
    bool IsLoadingColleagues() const { return isLoadingColleagues_; }
    // Not a row count: adding to or clearing the colleagues model changes neither this flag nor
    // its signal, so the item must set it after a load.
    bool HasNoColleague() const { return hasNoColleague_; }
    bool IsTransferPending() const { return isTransferPending_; }
    const QString& TransferPendingLabel() const { return transferPendingLabel_; }
    const QString& TransferStatus() const { return transferStatus_; }
    bool HasTransferStatus() const { return hasTransferStatus_; }
    // The colleagues offered for a hand-over or an invitation (TransferColleagueViewModel), in the
    // team's order; replaced by every load.
    ObjectListModel* Colleagues() const { return colleagues_; }

Q_SIGNALS:
    // There is no signal for colleagues: the pointer is CONSTANT, and changes in the list reach
    // views through the model's own row and reset signals.
    void isGuestChanged();
    void hasHostGuestChanged();
    void guestChipLabelChanged();
    void guestSectionTextChanged();
    void isGuestLeavingChanged();
    void guestLeavingLabelChanged();
    void guestLeavingHintChanged();
    void invitedByLabelChanged();
    void guestHintChanged();
    void canTransferChanged();
    void showsColleaguesChanged();
    void isLoadingColleaguesChanged();
    void hasNoColleagueChanged();
    void isTransferPendingChanged();
    void transferPendingLabelChanged();
    void transferStatusChanged();
    void hasTransferStatusChanged();

private:
    friend class SupportRequestItemViewModel;
    ObjectListModel* colleagues_ = nullptr;
    bool isGuest_ = false;
    bool hasHostGuest_ = false;
    QString guestChipLabel_;
    QString guestSectionText_;
    bool isGuestLeaving_ = false;
    QString guestLeavingLabel_;
    QString guestLeavingHint_;
    QString invitedByLabel_;
    QString guestHint_;
    bool canTransfer_ = false;
    bool showsColleagues_ = false;
    bool isLoadingColleagues_ = false;
    bool hasNoColleague_ = false;
    bool isTransferPending_ = false;
    QString transferPendingLabel_;
    QString transferStatus_;
    bool hasTransferStatus_ = false;
};

// The technician's notes on the request: the draft as typed, whether they are shown, the save's state.
class SupportRequestNotes final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a support request item")
    Q_PROPERTY(bool isShown READ IsShown NOTIFY isShownChanged FINAL)
    Q_PROPERTY(QString draft READ Draft NOTIFY draftChanged FINAL)
    Q_PROPERTY(bool isSaving READ IsSaving NOTIFY isSavingChanged FINAL)
    Q_PROPERTY(QString status READ Status NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool hasStatus READ HasStatus NOTIFY hasStatusChanged FINAL)
public:
    explicit SupportRequestNotes(QObject* parent) : QObject(parent) {}

    bool IsShown() const { return isShown_; }
    // QML can show the draft but not assign it, as the property has no WRITE; typed text has to
    // reach the field through the item.
    const QString& Draft() const { return draft_; }
    bool IsSaving() const { return isSaving_; }
    const QString& Status() const { return status_; }
    bool HasStatus() const { return hasStatus_; }

Q_SIGNALS:
    void isShownChanged();
    void draftChanged();
    void isSavingChanged();
    void statusChanged();
    void hasStatusChanged();

private:
    friend class SupportRequestItemViewModel;
    // Hidden, empty and idle until the item writes: a saved note does not appear by itself in a
    // new part.
    bool isShown_ = false;
    QString draft_;
    bool isSaving_ = false;
    QString status_;
    bool hasStatus_ = false;
};

// The coloured status badge: neutral when none of its three kinds is set.
class SupportRequestPill final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("part of a support request item")
    Q_PROPERTY(QString label READ Label NOTIFY labelChanged FINAL)
    Q_PROPERTY(bool isSuccess READ IsSuccess NOTIFY isSuccessChanged FINAL)
    Q_PROPERTY(bool isInfo READ IsInfo NOTIFY isInfoChanged FINAL)
    Q_PROPERTY(bool isWarning READ IsWarning NOTIFY isWarningChanged FINAL)
public:
    explicit SupportRequestPill(QObject* parent) : QObject(parent) {}

    const QString& Label() const { return label_; }
    // Nothing here keeps the three kinds exclusive. Turning from one to another takes two writes
    // and two signals, for example isInfo to false and isSuccess to true, and between them a
    // binding can see both or neither.
    bool IsSuccess() const { return isSuccess_; }
    bool IsInfo() const { return isInfo_; }
    bool IsWarning() const { return isWarning_; }

Q_SIGNALS:
    void labelChanged();
    void isSuccessChanged();
    void isInfoChanged();
    void isWarningChanged();

private:
    friend class SupportRequestItemViewModel;
    QString label_;
    // With all three false a new pill is the neutral one, with no label.
    bool isSuccess_ = false;
    bool isInfo_ = false;
    bool isWarning_ = false;
};

} // namespace Tarnivex::Workspace
