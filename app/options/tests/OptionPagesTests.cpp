// The option pages against real option files in a temporary folder; the account, the theme manager,
// the sound devices and the cameras are fakes that record what the pages ask of them.
#include "app/options/AppearanceOptionsViewModel.h"
#include "app/options/CameraOptionsViewModel.h"
#include "app/options/LanguageOptionsViewModel.h"
#include "app/options/OptionsViewModel.h"
#include "app/options/ScreenOptionsViewModel.h"
#include "core/Errors.h"
#include "core/UnexpectedErrors.h"

#include "AwaitTask.h"
#include "ManualTimeSource.h"
#include "SignalWait.h"
#include "TestSupport.h"

#include "localization/CurrentLanguage.h"
#include "server/http/ServerUnavailableException.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Tarnivex::App;
using namespace Kestova::Testing::App;
using Kestova::Testing::ManualTimeSource;
namespace Core = Tarnivex::Core;
using namespace Tarnivex::Contracts;
using Kestova::Testing::Await;
using Tarnivex::Core::ArgumentError;
using Tarnivex::Localization::AppLanguage;
using Tarnivex::Localization::ConsoleLanguage;
using Tarnivex::Localization::CurrentLanguage;
using Tarnivex::Localization::FixedEnvironment;
using Tarnivex::Media::Video::CameraDevice;

using namespace std::chrono_literals;

namespace {

// Checks how the option pages turn stored files into selections, and how a new choice reaches the
// file and the service behind the page. Most fixtures have a Page() helper that builds the view
// model on demand, so a test can first write the file or prepare a fake and then open the page.
// The tests act through the page's setters, then compare file bytes, recorded calls and signal
// counts. The current language is shared by the whole process, so this guard puts English back
// when it is destroyed; the language tests run in French, while later tests compare English
// labels.
struct EnglishAfterwards {
    ~EnglishAfterwards() { CurrentLanguage::Apply(AppLanguage::English()); }
};

// Creates the parent folder first, because QFile::open does not. The ASSERT leaves only this
// helper when the file cannot be opened, so the calling test is marked as failed but still runs
// on.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A missing file and an empty one both read as an empty array, so tests for the absence of a file
// use QFile::exists instead.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store's temporary file cannot be created where a folder of that name stands, even for root.
void BlockSaving(const QString& path)
{
    // The inner folder keeps the .tmp folder non-empty, so neither a plain removal nor a rename
    // over it can clear the way.
    QDir().mkpath(path + ".tmp/occupied");
}

// Checks both that construction throws and that the error names the right parameter. An exception
// of another type is not caught here and fails the test through gtest.
template <class F> void ExpectArgumentError(F&& construct, const char* parameter)
{
    try {
        construct();
        ADD_FAILURE() << "no error for a missing " << parameter;
    } catch (const Core::ArgumentError& error) {
        EXPECT_EQ(error.Parameter(), parameter);
    }
}

// ---- language page

class LanguagePage : public ::testing::Test {
protected:
    // A console running in French: the system languages resolve to French and no choice is saved.
    LanguagePage() : environment_({{"LANG", "fr_FR.UTF-8"}}, root_.path()), language_(Path(), environment_)
    {
        language_.Start();
    }

    // Used in the constructor's initializer list to build language_, which works because root_ is
    // declared, and so constructed, before it.
    QString Path() const { return root_.path() + "/Tarnivex/language"; }

    // The callbacks read failure_ and mayRestart_ through this at the time of the call, so a test
    // may change them after the page is built.
    std::unique_ptr<LanguageOptionsViewModel> Page()
    {
        return std::make_unique<LanguageOptionsViewModel>(
            &language_,
            [this](std::optional<QString> tag) -> QCoro::Task<> {
                // Recorded before the failure is raised, so a refused call still counts as sent.
                sent_.push_back(tag);
                if (failure_)
                    std::rethrow_exception(failure_);
                // Makes the lambda a coroutine, so the rethrown failure is stored in the task
                // instead of escaping from the call. Nothing is awaited and QCoro tasks start
                // eagerly, so sent_ is already filled when the setter returns.
                co_return;
            },
            [this] { return mayRestart_; }, [this] { ++restarts_; });
    }

    // Matches by address, since the pages refer to languages by pointer to shared objects. A null
    // language would find the system entry. The throw ends the test instead of letting it go on
    // with a wrong entry.
    static const LanguageChoice& Choice(const LanguageOptionsViewModel& page, const AppLanguage* language)
    {
        for (const auto& c : page.Choices())
            if (c.Language == language)
                return c;
        throw std::logic_error("no such choice");
    }

    // Declared first so that it is destroyed last, after language_ is gone. The order of the next
    // members matters too: environment_ and language_ take their paths from root_.
    EnglishAfterwards restore_;
    QTemporaryDir root_;
    FixedEnvironment environment_;
    ConsoleLanguage language_;
    // One element per call to the account, in order; nullopt stands for the system choice.
    std::vector<std::optional<QString>> sent_;
    // Null lets the account call succeed; otherwise the call fails with this exception.
    std::exception_ptr failure_;
    bool mayRestart_ = true;
    int restarts_ = 0;
};

TEST_F(LanguagePage, OffersTheSystemChoiceThenTheFourLanguagesInTheirOwnNames)
{
    // The fixture has put French into effect. The language names stay the same in any language but
    // the first label is translated, so English is applied before the page is built.
    CurrentLanguage::Apply(AppLanguage::English());
    auto page = Page();
    EXPECT_EQ(page->ChoiceLabels(),
              QStringList({"System language", "English", "Français", "Deutsch", "Italiano"}));
    EXPECT_EQ(page->Choices()[2].ToString(), "LanguageChoice { Language = fr, Label = Français }");
    // The system entry has a null language, which prints as nothing between the equals sign and
    // the comma.
    EXPECT_EQ(page->Choices()[0].ToString(), "LanguageChoice { Language = , Label = System language }");
    // The callbacks are empty as well, yet the error has to name the language.
    ExpectArgumentError([] { LanguageOptionsViewModel(nullptr, {}, {}, {}); }, "language");
}

// Selecting the initial entry while the page opens must not pass through the saving path, or
// merely looking at the page would create a file and call the account.
TEST_F(LanguagePage, WithoutASavedFileTheSystemChoiceIsSelectedAndNothingIsWrittenOrSent)
{
    auto page = Page();
    ASSERT_TRUE(page->SelectedChoice());
    EXPECT_EQ(page->SelectedChoice()->Language, nullptr);
    EXPECT_EQ(page->SelectedIndex(), 0);
    EXPECT_FALSE(page->RestartNeeded());
    EXPECT_FALSE(QFile::exists(Path()));
    EXPECT_TRUE(sent_.empty());
}

TEST_F(LanguagePage, ASavedFileSelectsItsLanguage)
{
    // Written after the fixture has called Start(), so the page has to read the file itself; the
    // language in effect is still French.
    WriteFile(Path(), "it");
    auto page = Page();
    EXPECT_EQ(page->SelectedChoice()->Language, &AppLanguage::Italian());
    EXPECT_TRUE(sent_.empty());
    EXPECT_EQ(ReadFile(Path()), "it");
}

// A restart is needed when the saved choice leads to another language than the one in effect,
// French here. The steps go from French (no) to German (yes) and then to the system choice (no).
TEST_F(LanguagePage, EachChoiceIsSavedSentAndSaysWhetherARestartIsNeeded)
{
    auto page = Page();
    QSignalSpy restartNeeded(page.get(), &LanguageOptionsViewModel::restartNeededChanged);

    page->SetSelectedChoice(Choice(*page, &AppLanguage::French()));
    EXPECT_EQ(ReadFile(Path()), "fr");
    EXPECT_FALSE(page->RestartNeeded()) << "French is already in effect";

    page->SetSelectedChoice(Choice(*page, &AppLanguage::German()));
    EXPECT_EQ(ReadFile(Path()), "de");
    EXPECT_TRUE(page->RestartNeeded());

    page->SetSelectedChoice(Choice(*page, &AppLanguage::German()));
    EXPECT_EQ(sent_.size(), 2u) << "the same entry again does nothing";

    // With LANG set to fr_FR.UTF-8 the system choice resolves to French again, so the need for a
    // restart disappears.
    page->SetSelectedIndex(0);
    EXPECT_FALSE(QFile::exists(Path())) << "the system choice deletes the file";
    EXPECT_FALSE(page->RestartNeeded());

    EXPECT_EQ(sent_, (std::vector<std::optional<QString>>{QString("fr"), QString("de"), std::nullopt}));
    // One signal for false to true at German and one for true to false at the system entry.
    // Choosing French left the value at false and emitted nothing.
    EXPECT_EQ(restartNeeded.count(), 2);
}

TEST_F(LanguagePage, AChoiceThatCannotBeWrittenPromisesNoRestart)
{
    // A file where the folder should be: the language file cannot be written.
    WriteFile(root_.path() + "/Tarnivex", "not a folder");
    auto page = Page();
    // Saving and sending are independent: the failed write only holds back the restart notice,
    // while the account call still goes out.
    page->SetSelectedChoice(Choice(*page, &AppLanguage::German()));
    EXPECT_FALSE(page->RestartNeeded()) << "the next start would still apply French";
    EXPECT_EQ(sent_, (std::vector<std::optional<QString>>{QString("de")})) << "the account still takes it";
}

TEST_F(LanguagePage, AServerFailureIsTracedAndTheLocalChoiceStays)
{
    failure_ = std::make_exception_ptr(
        Tarnivex::Server::ServerUnavailableException("Serveur indisponible", std::nullopt, 503));
    auto page = Page();
    // Must exist before the choice is made, because the account call fails inside the setter and
    // its trace line is written from there.
    TraceCapture trace;
    page->SetSelectedChoice(Choice(*page, &AppLanguage::Italian()));
    EXPECT_EQ(ReadFile(Path()), "it");
    EXPECT_EQ(page->SelectedChoice()->Language, &AppLanguage::Italian());
    EXPECT_TRUE(trace.Lines().contains("Langue non enregistrée dans le compte : Serveur indisponible"))
        << trace.Lines().join('\n').toStdString();
}

// Only an unavailable server is handled by the page with a trace line. Other exceptions from the
// account call go to the process-wide task handler, and the local file is written all the same.
TEST_F(LanguagePage, AnyOtherFailureIsAnUnobservedTaskError)
{
    std::vector<std::exception_ptr> reported;
    Core::UnexpectedErrors::SetTaskHandler([&](std::exception_ptr e) { reported.push_back(e); });
    failure_ = std::make_exception_ptr(std::runtime_error("unexpected"));
    auto page = Page();
    page->SetSelectedChoice(Choice(*page, &AppLanguage::English()));
    // Removed before the assertions, since a failing ASSERT returns at once and would leave a
    // handler that refers to the local vector.
    Core::UnexpectedErrors::SetTaskHandler({});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_THROW(std::rethrow_exception(reported[0]), std::runtime_error);
    EXPECT_EQ(ReadFile(Path()), "en");
}

TEST_F(LanguagePage, RestartOnlyWhenNoCustomerIsConnected)
{
    auto page = Page();
    mayRestart_ = false;
    Core::Command* restart = page->RestartCommand();
    EXPECT_FALSE(restart->CanExecute());
    // Called directly, past the command, to show that the method checks the permission itself and
    // does not rely on a disabled button.
    page->Restart();
    EXPECT_EQ(restarts_, 0);

    // Changing the flag notifies nobody; the choice on the next line is what makes the command ask
    // again.
    mayRestart_ = true;
    page->SetSelectedChoice(Choice(*page, &AppLanguage::German()));
    EXPECT_TRUE(restart->CanExecute()) << "a choice re-evaluates the command";
    restart->execute();
    EXPECT_EQ(restarts_, 1);
}

// ---- appearance page

struct AppearancePage : ::testing::Test {
    // Declared before path, whose initializer needs the folder.
    QTemporaryDir root;
    QString path = root.path() + "/Tarnivex/appearance.json";
    // One element per apply call, holding both family and brightness.
    std::vector<AppearanceOptions> applied;

    std::unique_ptr<AppearanceOptionsViewModel> Page()
    {
        return std::make_unique<AppearanceOptionsViewModel>(
            std::make_shared<AppearanceOptionsStore>(path),
            [this](const AppearanceOptions& options) { applied.push_back(options); });
    }
};

TEST_F(AppearancePage, WithoutAFileShowsTheDefaultsAndWritesNothing)
{
    auto page = Page();
    // The order of these labels fixes the indexes used below: Signal is 2 and High contrast is 4,
    // while among the brightness entries Light is 1 and Dark is 2.
    EXPECT_EQ(page->ThemeLabels(),
              QStringList({"Kestova", "Classic", "Signal", "Workshop", "High contrast"}));
    EXPECT_EQ(page->BrightnessLabels(), QStringList({"Same as the system", "Light", "Dark"}));
    EXPECT_EQ(page->SelectedTheme()->Label, "Kestova");
    EXPECT_EQ(page->SelectedBrightness()->Label, "Same as the system");
    EXPECT_FALSE(QFile::exists(path));
    // Opening the page does not apply the options it has loaded; only a choice does.
    EXPECT_TRUE(applied.empty());
    ExpectArgumentError([] { AppearanceOptionsViewModel(nullptr, [](const AppearanceOptions&) {}); },
                        "store");
    ExpectArgumentError(
        [this] { AppearanceOptionsViewModel(std::make_shared<AppearanceOptionsStore>(path), {}); }, "apply");
}

// Family and brightness are stored and applied as a pair: changing the brightness from Light to
// Dark rewrites the file with the family Signal it was loaded with.
TEST_F(AppearancePage, AChoiceIsSavedAndAppliedInTheSameStep)
{
    WriteFile(path, R"({"family":"Signal","brightness":"Light"})");
    auto page = Page();
    EXPECT_EQ(page->SelectedThemeIndex(), 2);
    page->SetSelectedBrightnessIndex(2);
    EXPECT_EQ(ReadFile(path), R"({"family":"Signal","brightness":"Dark"})");
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], AppearanceOptions(ThemeFamily::Signal, ThemeBrightness::Dark));
    page->SetSelectedBrightnessIndex(2);
    EXPECT_EQ(applied.size(), 1u) << "choosing Dark again does nothing";
}

TEST_F(AppearancePage, AFailedSaveStillChangesTheTheme)
{
    WriteFile(path, R"({"family":"Kestova","brightness":"System"})");
    // Placed after WriteFile, so a valid older file exists and the test can show that the failed
    // save leaves it whole.
    BlockSaving(path);
    auto page = Page();
    TraceCapture trace;
    page->SetSelectedThemeIndex(4);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].Family(), ThemeFamily::Contrast);
    EXPECT_EQ(ReadFile(path), R"({"family":"Kestova","brightness":"System"})");
    // The trace line ends with the reason, which is left open here; the filter checks only the
    // fixed start and that the line appears once.
    EXPECT_EQ(trace.Lines().filter("Apparence de la console non enregistrée : ").size(), 1);
}

// One undefined value rejects the whole file: family 9 matches no theme, so the valid Dark is
// dropped too and the brightness falls back to System. The file keeps its content until the user
// makes a choice.
TEST_F(AppearancePage, AnUndefinedFamilyOpensOnTheWholeDefault)
{
    WriteFile(path, R"({"family":9,"brightness":"Dark"})");
    auto page = Page();
    EXPECT_EQ(page->SelectedTheme()->Family, ThemeFamily::Kestova);
    EXPECT_EQ(page->SelectedBrightness()->Brightness, ThemeBrightness::System);
    EXPECT_EQ(ReadFile(path), R"({"family":9,"brightness":"Dark"})");
    EXPECT_TRUE(applied.empty());
}

TEST_F(AppearancePage, AClearedSelectionNeitherSavesNorApplies)
{
    auto page = Page();
    // An index of -1 means no selection. Without a theme there is no complete pair, so the
    // brightness chosen next has nothing to be saved or applied with.
    page->SetSelectedThemeIndex(-1);
    EXPECT_FALSE(page->SelectedTheme());
    page->SetSelectedBrightnessIndex(1);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(applied.empty());
}

// ---- sound page

class RecordingAudioDevices final : public AudioDeviceService {
public:
    // Keeps the strings exactly as received, so tests can tell a null id from an empty one.
    void Prefer(const QString& outputId, const QString& inputId) override
    {
        preferred.push_back({outputId, inputId});
    }
    std::vector<std::pair<QString, QString>> preferred;
};

// Pages are locals of the test body, so they are destroyed before the devices and the time source
// they were given.
struct SoundPage : ::testing::Test {
    QTemporaryDir root;
    QString path = root.path() + "/Tarnivex/audio.json";
    RecordingAudioDevices devices;
    ManualTimeSource time;

    std::unique_ptr<OptionsViewModel> Page()
    {
        return std::make_unique<OptionsViewModel>(std::make_shared<AudioOptionsStore>(path), devices, time);
    }
};

TEST_F(SoundPage, WithoutAFileOnlyTheDefaultDevicesShow)
{
    auto page = Page();
    EXPECT_EQ(page->OutputLabels(), QStringList({"System default device"}));
    EXPECT_EQ(page->InputLabels(), QStringList({"System default device"}));
    EXPECT_EQ(page->SelectedOutputIndex(), 0);
    EXPECT_EQ(page->SelectedInputIndex(), 0);
    EXPECT_FALSE(page->HasOutputWarning());
    EXPECT_FALSE(page->HasInputWarning());
    EXPECT_FALSE(page->MicrophoneAtStart());
    EXPECT_TRUE(page->ClientSoundAtStart());
    EXPECT_FALSE(page->CanChooseDevices());
    EXPECT_FALSE(QFile::exists(path));
    // Unlike the appearance page, this one passes its stored preference on as soon as it opens.
    // Without a file that is a single call with null ids, meaning the default device.
    ASSERT_EQ(devices.preferred.size(), 1u);
    EXPECT_TRUE(devices.preferred[0].first.isNull());
    ExpectArgumentError([this] { OptionsViewModel(nullptr, devices, time); }, "store");
}

// The output has a stored name and shows it; the input has only an id, so a general label takes
// its place. Both ids still reach the service, which lets a device be used again once it returns.
TEST_F(SoundPage, AStoredDeviceShowsUnpluggedWithItsWarning)
{
    WriteFile(path,
              R"({"outputId":"alsa_output.usb","outputName":"USB Headset","inputId":"alsa_input.usb"})");
    auto page = Page();
    EXPECT_EQ(page->OutputLabels(), QStringList({"System default device", "USB Headset (unplugged)"}));
    EXPECT_EQ(page->SelectedOutputIndex(), 1);
    EXPECT_TRUE(page->HasOutputWarning());
    EXPECT_EQ(
        page->OutputWarning(),
        "This device is not plugged in: the system default device replaces it. It will be used again as "
        "soon as it is plugged back in.");
    EXPECT_EQ(page->InputLabels(), QStringList({"System default device", "Chosen device (unplugged)"}));
    EXPECT_TRUE(page->HasInputWarning());
    EXPECT_EQ(devices.preferred.back(), (std::pair<QString, QString>("alsa_output.usb", "alsa_input.usb")));
}

// Each save writes the full set of options, so ticking one box must carry the stored ids and names
// along unchanged. The single Prefer call is the one made on opening.
TEST_F(SoundPage, TickingTheMicrophoneKeepsTheStoredDevices)
{
    const QByteArray stored =
        R"({"outputId":"out-1","outputName":"Speakers","inputId":"in-1","inputName":"Mic","microphoneAtStart":false,"clientSoundAtStart":true})";
    WriteFile(path, stored);
    auto page = Page();
    page->SetMicrophoneAtStart(true);
    EXPECT_EQ(
        ReadFile(path),
        R"({"outputId":"out-1","outputName":"Speakers","inputId":"in-1","inputName":"Mic","microphoneAtStart":true,"clientSoundAtStart":true})");
    EXPECT_TRUE(page->Current().MicrophoneAtStart());
    EXPECT_EQ(devices.preferred.size(), 1u) << "the sound at start is no device change";
    page->SetClientSoundAtStart(false);
    // Loads through a separate store, so the value must have come from the disk and not from the
    // page.
    EXPECT_FALSE(AudioOptionsStore(path).Load().ClientSoundAtStart());
}

TEST_F(SoundPage, ChoosingTheDefaultDeviceForgetsTheStoredOne)
{
    const QByteArray stored = R"({"outputId":"out-1","outputName":"Speakers"})";
    WriteFile(path, stored);
    auto page = Page();
    // Attached after the page has loaded, so the initial warning is not counted and only its
    // disappearance is.
    QSignalSpy warning(page.get(), &OptionsViewModel::hasOutputWarningChanged);
    // Index 1 is the stored, unplugged entry that is already selected. The file stays in its short
    // form, which a save would have replaced with the full set of fields.
    page->SetSelectedOutputIndex(1);
    EXPECT_EQ(ReadFile(path), stored) << "the stored entry again changes nothing";
    // Index 0 is the system default. Id and name are both cleared, so no name is left behind
    // without its device.
    page->SetSelectedOutputIndex(0);
    EXPECT_TRUE(AudioOptionsStore(path).Load().OutputId().isNull());
    EXPECT_TRUE(AudioOptionsStore(path).Load().OutputName().isNull());
    EXPECT_TRUE(devices.preferred.back().first.isNull());
    EXPECT_FALSE(page->HasOutputWarning());
    EXPECT_EQ(warning.count(), 1);
    page->SetSelectedOutputIndex(-1);
    EXPECT_TRUE(AudioOptionsStore(path).Load().OutputId().isNull()) << "a cleared selection changes nothing";
}

TEST_F(SoundPage, RefreshHasNothingToFollow)
{
    auto page = Page();
    QSignalSpy outputs(page.get(), &OptionsViewModel::outputsChanged);
    Await(page->RefreshAsync());
    page->StartTimer();
    EXPECT_TRUE(page->IsTimerRunning());
    // The time source is moved by hand, so six seconds pass at once; the list of outputs must not
    // signal a change in that time.
    time.Advance(6000ms);
    page->Dispose();
    EXPECT_FALSE(page->IsTimerRunning());
    EXPECT_EQ(outputs.count(), 0);
}

// Null and empty ids both mean the default. The first call therefore changes nothing, "out" counts
// as one change, and repeating it with an empty input instead of a null one adds none. The input
// is kept as null.
TEST(SystemAudioDevices, CountsOnlyRealChangesAndTakesEmptyAsDefault)
{
    AudioDevices devices;
    devices.Prefer("", QString());
    EXPECT_EQ(devices.Changes(), 0);
    devices.Prefer("out", QString());
    devices.Prefer("out", "");
    EXPECT_EQ(devices.Changes(), 1);
    EXPECT_EQ(devices.PreferredOutput(), "out");
    EXPECT_TRUE(devices.PreferredInput().isNull());
}

// ---- camera page

// No camera exists on a build machine: the test says which are plugged in.
class FakeCameras final : public CameraService {
public:
    bool IsSupported() const override { return true; }
    std::vector<CameraDevice> List() const override
    {
        // Lets a listing on another thread overlap with a test that plugs cameras or reads the
        // count.
        QMutexLocker guard(&lock);
        // Counted before the possible failure, so failed listings are included.
        ++listings;
        if (fail)
            throw std::runtime_error("listing broke");
        return present;
    }
    void Prefer(const QString& id) override { preferred.push_back(id); }

    void Plug(std::vector<CameraDevice> cameras)
    {
        QMutexLocker guard(&lock);
        present = std::move(cameras);
    }
    int Listings() const
    {
        QMutexLocker guard(&lock);
        return listings;
    }

    // Mutable, like the counter below, because List() and Listings() are const.
    mutable QMutex lock;
    std::vector<CameraDevice> present;
    mutable int listings = 0;
    // Set it only between refreshes: Plug() takes the lock, but tests assign this flag directly.
    bool fail = false;
    std::vector<QString> preferred;
};

// Plain values that the fake hands back; no device is opened at these paths.
const CameraDevice Logitech{"/dev/v4l/by-id/usb-Logitech_C920-video-index0", "HD Pro Webcam C920"};
const CameraDevice Builtin{"/dev/v4l/by-path/pci-0000:00:14.0-usb-0:5:1.0-video-index0", "Integrated Camera"};

struct CameraPage : ::testing::Test {
    QTemporaryDir root;
    QString path = root.path() + "/Tarnivex/camera.json";
    FakeCameras cameras;
    ManualTimeSource time;

    std::unique_ptr<CameraOptionsViewModel> Page()
    {
        return std::make_unique<CameraOptionsViewModel>(std::make_shared<CameraOptionsStore>(path), cameras,
                                                        time);
    }
};

TEST_F(CameraPage, TheListFollowsTheCamerasPresent)
{
    cameras.Plug({Logitech, Builtin});
    auto page = Page();
    // The constructor does not list cameras: two are plugged in, yet only the automatic entry
    // shows until the first refresh.
    EXPECT_EQ(page->ChoiceLabels(), QStringList({"Automatic (first camera found)"}));
    EXPECT_TRUE(page->CanChoose());
    Await(page->RefreshAsync());
    EXPECT_EQ(page->ChoiceLabels(),
              QStringList({"Automatic (first camera found)", "HD Pro Webcam C920", "Integrated Camera"}));
    EXPECT_EQ(page->SelectedIndex(), 0) << "with no stored camera the automatic entry is selected";
    EXPECT_FALSE(page->HasWarning());
    EXPECT_FALSE(QFile::exists(path)) << "refreshing never writes";
    ExpectArgumentError([this] { CameraOptionsViewModel(nullptr, cameras, time); }, "store");
}

// Both spies are attached after the first refresh has filled the list. The two listings prove that
// the second refresh did ask the service and then found nothing to change.
TEST_F(CameraPage, AnEqualRefreshLeavesTheListUntouched)
{
    cameras.Plug({Logitech});
    auto page = Page();
    Await(page->RefreshAsync());
    QSignalSpy choices(page.get(), &CameraOptionsViewModel::choicesChanged);
    QSignalSpy selected(page.get(), &CameraOptionsViewModel::selectedChanged);
    Await(page->RefreshAsync());
    EXPECT_EQ(choices.count(), 0);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(cameras.Listings(), 2);
}

TEST_F(CameraPage, ChoosingSavesTheIdAndLabelAndTheAutomaticEntrySavesNull)
{
    cameras.Plug({Logitech, Builtin});
    auto page = Page();
    Await(page->RefreshAsync());
    // Index 2 is the integrated camera, after the automatic entry at 0 and the other webcam at 1.
    page->SetSelectedIndex(2);
    EXPECT_EQ(CameraOptionsStore(path).Load(), CameraOptions(Builtin.Id, Builtin.Name));
    EXPECT_EQ(cameras.preferred.back(), Builtin.Id);
    page->SetSelectedIndex(0);
    // The automatic entry keeps the file and writes explicit nulls, unlike the system language,
    // which deletes its file.
    EXPECT_EQ(ReadFile(path), R"({"id":null,"name":null})");
    EXPECT_TRUE(cameras.preferred.back().isNull());
}

TEST_F(CameraPage, AnUnpluggedCameraStaysSelectedWithItsWarningUntilItComesBack)
{
    const QByteArray stored =
        R"({"id":"/dev/v4l/by-id/usb-Logitech_C920-video-index0","name":"HD Pro Webcam C920"})";
    WriteFile(path, stored);
    cameras.Plug({Logitech, Builtin});
    auto page = Page();
    EXPECT_TRUE(page->HasWarning()) << "until the first refresh the stored camera shows as unplugged";
    Await(page->RefreshAsync());
    EXPECT_EQ(page->Selected()->Label, "HD Pro Webcam C920");
    EXPECT_FALSE(page->HasWarning());

    // The stored camera is absent from the listing, so it is added after those present: automatic
    // at 0, the integrated camera at 1 and the unplugged one at 2.
    cameras.Plug({Builtin});
    Await(page->RefreshAsync());
    EXPECT_EQ(page->ChoiceLabels(), QStringList({"Automatic (first camera found)", "Integrated Camera",
                                                 "HD Pro Webcam C920 (unplugged)"}));
    EXPECT_EQ(page->SelectedIndex(), 2);
    EXPECT_TRUE(page->Selected()->IsUnplugged);
    EXPECT_EQ(page->Warning(),
              "This camera is not plugged in: the first camera found replaces it. It will be "
              "used again as soon as it is plugged back in.");

    // Plugged back in a different order: the camera was at index 1 in the first listing and is at
    // 2 now. The selection follows the stored id, not the position.
    cameras.Plug({Builtin, Logitech});
    Await(page->RefreshAsync());
    EXPECT_EQ(page->Selected()->Label, "HD Pro Webcam C920");
    EXPECT_FALSE(page->Selected()->IsUnplugged);
    EXPECT_EQ(ReadFile(path), stored) << "no file is written";
}

// An empty id differs from a missing one: it counts as a stored camera that matches nothing, and
// without a name it gets the general label. The single Prefer call comes from opening the page;
// the refresh adds none.
TEST_F(CameraPage, AnEmptyStoredIdIsListedAsAnUnpluggedCamera)
{
    WriteFile(path, R"({"id":""})");
    cameras.Plug({Logitech});
    auto page = Page();
    Await(page->RefreshAsync());
    EXPECT_EQ(page->ChoiceLabels(), QStringList({"Automatic (first camera found)", "HD Pro Webcam C920",
                                                 "Chosen camera (unplugged)"}));
    EXPECT_EQ(page->SelectedIndex(), 2);
    EXPECT_TRUE(page->HasWarning());
    ASSERT_EQ(cameras.preferred.size(), 1u);
    EXPECT_TRUE(cameras.preferred[0].isEmpty()) << "the camera service counts the empty id as none";
}

TEST_F(CameraPage, TheTimerRefreshesEveryThreeSecondsWhileRunning)
{
    cameras.Plug({Logitech});
    auto page = Page();
    page->StartTimer();
    // Just short of the period: nothing may be listed at 2900 ms, and the next 100 ms complete the
    // three seconds.
    time.Advance(2900ms);
    EXPECT_EQ(cameras.Listings(), 0);
    time.Advance(100ms);
    // The tick only starts the refresh, so the test waits until the list holds the automatic entry
    // and the camera before moving time again.
    ASSERT_TRUE(Kestova::Testing::WaitForSignal(page.get(), &CameraOptionsViewModel::choicesChanged,
                                                [&] { return page->ChoiceLabels().size() == 2; }));
    time.Advance(3000ms);
    // This refresh finds the same camera and emits no signal, so the test watches the listing
    // count instead.
    ASSERT_TRUE(Kestova::Testing::WaitUntil([&] { return cameras.Listings() == 2; }));
    page->StopTimer();
    // Three more periods pass, and pending events are then processed so that a late tick would
    // show up in the count.
    time.Advance(9000ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(cameras.Listings(), 2);
    EXPECT_EQ(time.PendingTimers(), 0u);
}

// A failure must not leave the page marked as busy, or the second refresh would be skipped and the
// list would stay at one entry.
TEST_F(CameraPage, AFailedRefreshReachesTheCallerAndTheNextOneRuns)
{
    auto page = Page();
    cameras.fail = true;
    EXPECT_THROW(Await(page->RefreshAsync()), std::runtime_error);
    cameras.fail = false;
    cameras.Plug({Logitech});
    Await(page->RefreshAsync());
    EXPECT_EQ(page->ChoiceLabels().size(), 2);
}

TEST_F(CameraPage, APageClosedDuringAListingIsLeftAlone)
{
    cameras.Plug({Logitech});
    auto page = Page();
    // The task is kept in a local variable, so it outlives the page. It is already under way when
    // the page is destroyed, and it must still finish without touching the page.
    QCoro::Task<> refresh = page->RefreshAsync();
    page.reset();
    Await(std::move(refresh));
    // Nothing is left to compare; the test passes when awaiting the task neither crashes nor
    // throws.
    SUCCEED();
}

// ---- screen page

TEST(ScreenPage, SwitchingWindowPerSupportWritesAtOnce)
{
    QTemporaryDir root;
    const QString path = root.path() + "/Tarnivex/screen.json";
    ScreenOptionsViewModel page(std::make_shared<ScreenOptionsStore>(path));
    EXPECT_FALSE(page.WindowPerSupport());
    EXPECT_EQ(page.Current().Placement(), ScreenPlacement::Tabs);
    EXPECT_FALSE(QFile::exists(path));
    page.SetWindowPerSupport(true);
    EXPECT_EQ(ReadFile(path), R"({"windowPerSupport":true})");
    EXPECT_EQ(page.Current().Placement(), ScreenPlacement::Window);

    // A second page over a new store, opened while the first still exists, so its value can only
    // come from the file.
    ScreenOptionsViewModel reopened(std::make_shared<ScreenOptionsStore>(path));
    EXPECT_TRUE(reopened.WindowPerSupport());
    ExpectArgumentError([] { ScreenOptionsViewModel(nullptr); }, "store");
}

} // namespace
