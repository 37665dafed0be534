/*
 * Checks how something copied on the customer's computer is described to the technician and when
 * it is handed over. Text, image and file copies produce their own summaries, and text goes
 * through a shortened preview that makes hidden characters visible. A ClientCopyOffer keeps the
 * latest copy until Take hands it out. That takes a preview of this very copy or, if it did not
 * replace one already previewed, a second of age. The clock is moved by hand, so the order of
 * Offer, Previewed, Advance and Take decides the outcome.
 */
#include "core/Errors.h"
#include "session/ClientCopyOffer.h"

#include "ManualTimeSource.h"
#include "localization/AppLanguage.h"
#include "localization/ConsoleTexts.h"
#include "localization/CurrentLanguage.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace Tarnivex::Session;
using namespace std::chrono_literals;

class ClientCopyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected strings below are the English texts, so registration and language must be
        // in place before a test body runs.
        Tarnivex::Localization::ConsoleTexts::Register();
        Tarnivex::Localization::CurrentLanguage::Apply(Tarnivex::Localization::AppLanguage::English());
    }
};

TEST_F(ClientCopyTest, PreviewShowsBreaksTabsAndHiddenCharacters)
{
    struct Case {
        QString Text;
        QString Preview;
        bool LineBreak;
        bool Hidden;
    };
    // A CR LF pair gives one break sign, while a lone CR or LF gives one of its own. A tab becomes
    // a space and sets neither flag. U+2029 counts as hidden, not as a line break.
    const Case cases[] = {
        {u"a\r\nb\tc"_qs, u"a⏎b c"_qs, true, false},
        {u"a\rb\nc"_qs, u"a⏎b⏎c"_qs, true, false},
        {u"pass\u200Bword"_qs, u"pass�word"_qs, false, true},
        {u"x\u3164y\u2029"_qs, u"x�y�"_qs, false, true},
        {u"\U0001F600 ok"_qs, u"\U0001F600 ok"_qs, false, false},
        {u"\x1B[2J"_qs, u"�[2J"_qs, false, true},
    };
    for (const Case& c : cases) {
        const ClientTextCopy copy(c.Text);
        EXPECT_EQ(copy.Preview(), c.Preview) << c.Text.toStdString();
        EXPECT_EQ(copy.HasLineBreak(), c.LineBreak) << c.Text.toStdString();
        EXPECT_EQ(copy.HasHiddenCharacters(), c.Hidden) << c.Text.toStdString();
    }
}

TEST_F(ClientCopyTest, PreviewStopsAfterTwoHundredScalarValues)
{
    EXPECT_EQ(ClientTextCopy(QString(250, u'x')).Preview(), QString(200, u'x') + u"…"_qs);
    EXPECT_EQ(ClientTextCopy(QString(200, u'x')).Preview(), QString(200, u'x'));
    // Characters outside the basic plane count once; a CR LF pair counts once.
    QString emoji;
    for (int i = 0; i < 201; ++i) {
        emoji += u"\U0001F600"_qs;
    }
    // Each emoji takes two UTF-16 units, so 400 units hold 200 of them and the 201st gives way to
    // the ellipsis.
    EXPECT_EQ(ClientTextCopy(emoji).Preview(), emoji.left(400) + u"…"_qs);
    QString lines;
    for (int i = 0; i < 200; ++i) {
        lines += u"\r\n"_qs;
    }
    // The 400 units in the text become 200 break signs, exactly the limit, so no ellipsis follows.
    EXPECT_EQ(ClientTextCopy(lines).Preview(), QString(200, QChar(0x23CE)));
}

TEST_F(ClientCopyTest, SummariesAndDescription)
{
    // The count is taken from the raw text: the line feed is the third character, although the
    // preview shows it as a sign.
    EXPECT_EQ(ClientTextCopy(u"ls\n"_qs).Describe(),
              u"Text copied on the customer's computer (3 characters):\nls⏎\n\n"
              u"Caution: it contains a line break. Pasted into a terminal, it runs at once.\n\n"
              u"Nothing reaches your clipboard without this click."_qs);
    EXPECT_EQ(ClientTextCopy(u"a\u200B"_qs).Summary(),
              u"Text copied on the customer's computer (2 characters):\na�\n\n"
              u"Caution: it contains invisible characters (shown here as �)."_qs);
    EXPECT_EQ(
        ClientImageCopy(QByteArray("png")).Describe(),
        u"Image copied on the customer's computer.\n\nNothing reaches your clipboard without this click."_qs);
    EXPECT_EQ(ClientFilesCopy({u"/tmp/a"_qs, u"/tmp/b"_qs}).Summary(),
              u"Files copied on the customer's computer: 2."_qs);
}

TEST_F(ClientCopyTest, OfferAsksForAPreviewUntilTheTechnicianHasSeenTheLatestCopy)
{
    Kestova::Testing::ManualTimeSource time;
    ClientCopyOffer offer(time);
    EXPECT_THROW(offer.Offer(nullptr), Tarnivex::Core::ArgumentError);

    // Nothing offered: nothing taken, no preview.
    auto taken = offer.Take();
    EXPECT_EQ(taken.Copy, nullptr);
    EXPECT_FALSE(taken.PreviewNeeded);

    const auto first = std::make_shared<ClientTextCopy>(u"one"_qs);
    offer.Offer(first);
    EXPECT_EQ(offer.Version(), 1);
    // Half a second is too short to do without a preview. The refused Take leaves the copy in
    // place, so the Take after Previewed can still return it.
    time.Advance(500ms);
    taken = offer.Take();
    EXPECT_EQ(taken.Copy, nullptr);
    EXPECT_TRUE(taken.PreviewNeeded);
    EXPECT_EQ(offer.Current(), first);

    offer.Previewed();
    taken = offer.Take();
    EXPECT_EQ(taken.Copy, first);
    EXPECT_FALSE(taken.PreviewNeeded);
    EXPECT_EQ(offer.Current(), nullptr);

    // Seen at version 2, replaced by version 3 before the click: asked again, even long after.
    offer.Offer(std::make_shared<ClientTextCopy>(u"two"_qs));
    offer.Previewed();
    const auto third = std::make_shared<ClientImageCopy>(QByteArray("png"));
    offer.Offer(third);
    time.Advance(10s);
    EXPECT_TRUE(offer.Take().PreviewNeeded);
    offer.Previewed();
    EXPECT_EQ(offer.Take().Copy, third);

    // Not previewed but offered over a second ago: handed out at once.
    offer.Offer(first);
    time.Advance(1s);
    EXPECT_EQ(offer.Take().Copy, first);

    offer.Offer(first);
    offer.Clear();
    EXPECT_EQ(offer.Take().Copy, nullptr);
    // Five copies were offered in this test; the rejected null, Take and Clear leave the number as
    // it was.
    EXPECT_EQ(offer.Version(), 5);
}

} // namespace
