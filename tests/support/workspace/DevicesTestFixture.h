/*
 * Lets a test describe computers, place them in the server double and watch the device section
 * built on top. A DeviceRecord turns into JSON for the server's state or into a DTO for a push,
 * while the fixture signs in, starts from an empty device list and holds what the section refers
 * to. Section must be called before Names or Shown, which dereference the section it creates.
 * Support requests the section opens are collected in `opened` instead of starting a screen.
 */
#pragma once

// The device section wired to the server double, signed in as a seeded technician, with a time source the
// test drives (the two-click windows and the presence timer).

#include "AwaitTask.h"
#include "EventLoop.h"
#include "ManualTimeSource.h"
#include "ServerDoubleFixture.h"
#include "WaitUntil.h"

#include "workspace/devices/DeviceItemViewModel.h"
#include "workspace/devices/DevicesViewModel.h"

#include "DoubleJson.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <vector>

namespace Kestova::Testing::Devices {

// One computer as a test describes it: the double's JSON record, or the record a push carries.
struct DeviceRecord {
    // Each new record gets its own id, while a copy keeps it, so a changed copy describes the same
    // computer.
    QUuid Id = QUuid::createUuid();
    QString Name;
    QString MachineName = u"POSTE"_qs;
    QString OperatingSystem = u"Windows 11"_qs;
    QString AgentVersion = u"3.4.1"_qs;
    bool IsOnline = true;
    bool IsRevoked = false;
    bool CanWake = false;
    std::optional<QUuid> EnrolledById;
    std::optional<QUuid> ActiveTechnicianId;
    QString ActiveTechnicianName;
    QString AvailableVersion;
    QString UpdateStatus;
    QString UpdateDetail;

    // Both timestamps are taken at the call from the real clock, not from the fixture's time
    // source.
    QJsonObject Json() const
    {
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
        QJsonObject o{{u"id"_qs, Tarnivex::ServerDouble::IdText(Id)},
                      {u"name"_qs, Name},
                      {u"machineName"_qs, MachineName},
                      {u"operatingSystem"_qs, OperatingSystem},
                      {u"agentVersion"_qs, AgentVersion},
                      {u"isOnline"_qs, IsOnline},
                      {u"lastSeenAt"_qs, now},
                      {u"enrolledAt"_qs, now},
                      {u"enrolledByName"_qs, u"Claire Martin"_qs},
                      {u"isRevoked"_qs, IsRevoked},
                      {u"canWake"_qs, CanWake},
                      {u"activeTechnicianName"_qs, ActiveTechnicianName},
                      {u"availableVersion"_qs, AvailableVersion},
                      {u"updateStatus"_qs, UpdateStatus},
                      {u"updateDetail"_qs, UpdateDetail}};
        // Without an enroller the key is left out altogether rather than written as null.
        if (EnrolledById)
            o.insert(u"enrolledById"_qs, Tarnivex::ServerDouble::IdText(*EnrolledById));
        // An active technician implies a running request, so both ids appear together or not at
        // all. The request id is new on each call, so a test can't compare it between two calls.
        if (ActiveTechnicianId) {
            o.insert(u"activeTechnicianId"_qs, Tarnivex::ServerDouble::IdText(*ActiveTechnicianId));
            o.insert(u"activeRequestId"_qs, Tarnivex::ServerDouble::IdText(QUuid::createUuid()));
        }
        return o;
    }

    // Carries the same values as Json, but its active request id is drawn separately: Json and Dto
    // of one record agree on the device and the technician, not on the request.
    Tarnivex::Contracts::DeviceDto Dto() const
    {
        using Tarnivex::Contracts::DateTimeOffset;
        const DateTimeOffset now = DateTimeOffset::FromQDateTime(QDateTime::currentDateTimeUtc());
        return Tarnivex::Contracts::DeviceDto(Id, Name, MachineName, OperatingSystem, AgentVersion, IsOnline,
                                              now, now, EnrolledById, u"Claire Martin"_qs, IsRevoked,
                                              ActiveTechnicianId ? std::optional<QUuid>(QUuid::createUuid())
                                                                 : std::nullopt,
                                              ActiveTechnicianName, AvailableVersion, UpdateStatus,
                                              UpdateDetail, ActiveTechnicianId, {}, {}, CanWake);
    }
};

class DevicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        services.SignIn();
        // Removes the devices already in the double's state, so that a test's lists and counts
        // cover only what it adds.
        server().State().Devices.clear();
        // The manual clock starts at the real time because the records stamp themselves with it;
        // otherwise a device's last-seen time could lie far from the section's idea of now.
        time.SetUtc(QDateTime::currentDateTimeUtc());
    }

    Tarnivex::ServerDouble::ServerDouble& server() { return services.server; }
    const QUuid& TechnicianId() { return services.Tech(0).Id; }

    // The section for the first seeded technician (an administrator when asked).
    Tarnivex::Workspace::DevicesViewModel& Section(bool admin = false)
    {
        // The section receives a pointer to this profile, so the profile is filled first and has
        // to stay in place while the section lives.
        profile.emplace(services.Profile(0, admin));
        section = std::make_unique<Tarnivex::Workspace::DevicesViewModel>(
            services.api, &*profile,
            [this](Tarnivex::Contracts::SupportRequestDto request) -> QCoro::Task<> {
                opened.push_back(request);
                co_return;
            },
            stop.get_token(), time);
        return *section;
    }

    // Changes only the server double's state; a section that already exists is not told.
    void Add(const DeviceRecord& device) { server().State().Devices.append(device.Json()); }

    // Names in row order, including rows that are currently hidden, unlike Shown.
    QStringList Names() const
    {
        QStringList names;
        for (int i = 0; i < section->Devices()->Size(); ++i)
            names.append(section->Row(i)->Name());
        return names;
    }

    QStringList Shown() const
    {
        QStringList names;
        for (int i = 0; i < section->Devices()->Size(); ++i)
            if (section->Row(i)->IsShown())
                names.append(section->Row(i)->Name());
        return names;
    }

    // Counts requests the server double received, so a test can tell whether an action reached the
    // server.
    int Count(const char* method, const QString& path) { return server().CountRequests(method, path); }

    Kestova::Testing::DoubleServices services;
    Kestova::Testing::ManualTimeSource time;
    // Section passes this source's token on; a test can request a stop through it to cancel the
    // section's work.
    std::stop_source stop;
    std::optional<Tarnivex::Contracts::AppUserProfile> profile;
    std::vector<Tarnivex::Contracts::SupportRequestDto> opened;
    // Declared last so that it is destroyed first: it refers to the profile, the clock and,
    // through the opener, `opened`.
    std::unique_ptr<Tarnivex::Workspace::DevicesViewModel> section;
};

} // namespace Kestova::Testing::Devices
