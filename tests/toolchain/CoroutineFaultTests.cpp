// The three coroutine faults of g++ 12 that the code here once had to step around by hand: co_await inside
// &&, || and ?:; an unnamed temporary (awaiter or task with by-value arguments) in a co_await operand; and
// co_return of a member reached through a reference. Every test counts the objects it makes, so a
// destructor run twice, a short circuit ignored or a member moved from shows as a wrong count, and the
// sanitizer build catches the memory faults that follow.
#include <QCoroTask>
#include <QString>
#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// An eager task that keeps its result until it is destroyed.
template <typename T> class Task {
public:
    struct promise_type {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_never initial_suspend() noexcept { return {}; }
        auto final_suspend() noexcept
        {
            struct ResumeWaiter {
                bool await_ready() noexcept { return false; }
                std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept
                {
                    const auto waiter = self.promise().waiter;
                    return waiter ? waiter : std::noop_coroutine();
                }
                void await_resume() noexcept {}
            };
            return ResumeWaiter{};
        }
        void return_value(T result) { value.emplace(std::move(result)); }
        void unhandled_exception() { error = std::current_exception(); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    Task& operator=(Task&&) = delete;
    ~Task()
    {
        if (handle_) {
            handle_.destroy();
        }
    }

    bool IsDone() const { return handle_.done(); }
    const T& Result() const
    {
        if (handle_.promise().error) {
            std::rethrow_exception(handle_.promise().error);
        }
        return *handle_.promise().value;
    }

    bool await_ready() const noexcept { return handle_.done(); }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { handle_.promise().waiter = waiter; }
    const T& await_resume() const { return Result(); }

private:
    explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
    std::coroutine_handle<promise_type> handle_;
};

// Coroutines suspended on a Later awaiter, resumed by the test one at a time: every await really
// suspends, so the awaited temporaries have to live in the coroutine frame.
std::deque<std::coroutine_handle<>> suspended;

void ResumeAll()
{
    while (!suspended.empty()) {
        const auto next = suspended.front();
        suspended.pop_front();
        next.resume();
    }
}

// Counts the objects alive, copies and moves included: a second destruction drives it below zero.
struct Counted {
    static inline int alive = 0;
    static inline int lowest = 0;
    std::shared_ptr<int> token;

    explicit Counted(std::shared_ptr<int> t) : token(std::move(t)) { ++alive; }
    Counted(const Counted& other) : token(other.token) { ++alive; }
    Counted(Counted&& other) noexcept : token(std::move(other.token)) { ++alive; }
    Counted& operator=(const Counted&) = default;
    Counted& operator=(Counted&&) = default;
    ~Counted()
    {
        --alive;
        lowest = std::min(lowest, alive);
    }

    static void Reset() { alive = lowest = 0; }
};

// Suspends, then yields its value; it holds a Counted, as a real awaiter holds its owner or its request.
struct Later {
    Counted held;
    bool value;
    int* resumes;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { suspended.push_back(h); }
    bool await_resume() const
    {
        ++*resumes;
        return value;
    }
};

class CoroutineFaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Counted::Reset();
        suspended.clear();
    }
    void TearDown() override
    {
        EXPECT_TRUE(suspended.empty());
        EXPECT_EQ(Counted::alive, 0);
        EXPECT_EQ(Counted::lowest, 0) << "an object was destroyed more often than it was made";
    }

    std::shared_ptr<int> token_ = std::make_shared<int>(7);
    int resumes_ = 0;
};

// co_await as the right operand of &&, || and ?:, where it must be evaluated only when selected.
enum class Form { And, Or, Conditional };

Task<bool> ShortCircuitAsync(Form form, bool left, std::shared_ptr<int> token, int* resumes)
{
    switch (form) {
    case Form::And:
        co_return left&& co_await Later{Counted(token), true, resumes};
    case Form::Or:
        co_return left || co_await Later{Counted(token), false, resumes};
    case Form::Conditional:
        co_return left ? co_await Later{Counted(token), true, resumes}
                       : co_await Later{Counted(token), false, resumes};
    }
    co_return false;
}

TEST_F(CoroutineFaultTest, AwaitsInsideShortCircuitsOnlyWhenSelected)
{
    struct Case {
        Form form;
        bool left;
        bool expected;
        int expectedResumes;
    };
    const Case cases[] = {
        {Form::And, false, false, 0},       {Form::And, true, true, 1},
        {Form::Or, true, true, 0},          {Form::Or, false, false, 1},
        {Form::Conditional, true, true, 1}, {Form::Conditional, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "form " << static_cast<int>(c.form) << ", left " << c.left);
        resumes_ = 0;
        {
            Task<bool> result = ShortCircuitAsync(c.form, c.left, token_, &resumes_);
            ResumeAll();
            ASSERT_TRUE(result.IsDone());
            EXPECT_EQ(result.Result(), c.expected);
        }
        EXPECT_EQ(resumes_, c.expectedResumes);
        EXPECT_EQ(token_.use_count(), 1);
        EXPECT_EQ(Counted::alive, 0);
    }
}

// An unnamed awaiter with a destructor, and a task called with by-value arguments, awaited in place.
Task<int> ChildAsync(Counted held, std::string text, int* resumes)
{
    const bool resumed = co_await Later{held, true, resumes};
    co_return resumed ? static_cast<int>(text.size()) + *held.token : -1;
}

Task<int> TemporariesAsync(std::shared_ptr<int> token, int* resumes)
{
    int total = 0;
    if (co_await Later{Counted(token), true, resumes}) {
        total += 1;
    }
    total += co_await ChildAsync(Counted(token), std::string("twelve chars"), resumes);
    co_return total;
}

TEST_F(CoroutineFaultTest, DestroysAwaitedTemporariesOnce)
{
    {
        Task<int> result = TemporariesAsync(token_, &resumes_);
        ResumeAll();
        ASSERT_TRUE(result.IsDone());
        EXPECT_EQ(result.Result(), 1 + 12 + 7);
    }
    EXPECT_EQ(resumes_, 2);
    EXPECT_EQ(token_.use_count(), 1);
}

// co_return of a member, directly and through a reference: the compiler copies it, never moves from it.
struct Holder {
    std::string text = "stays where it is";
    Counted counted;

    // The awaiters are named here, so that only co_return is under test.
    Task<std::string> TextAsync(int* resumes)
    {
        Later suspension{counted, true, resumes};
        co_await suspension;
        co_return text;
    }
    Task<Counted> CountedAsync(int* resumes)
    {
        Later suspension{counted, true, resumes};
        co_await suspension;
        co_return counted;
    }
};

Task<std::string> TextThroughReferenceAsync(Holder& holder, int* resumes)
{
    Later suspension{holder.counted, true, resumes};
    co_await suspension;
    std::string& text = holder.text;
    co_return text;
}

TEST_F(CoroutineFaultTest, CopiesMemberInCoReturn)
{
    {
        Holder holder{.text = "stays where it is", .counted = Counted(token_)};
        {
            Task<std::string> direct = holder.TextAsync(&resumes_);
            Task<std::string> throughReference = TextThroughReferenceAsync(holder, &resumes_);
            Task<Counted> counted = holder.CountedAsync(&resumes_);
            ResumeAll();
            EXPECT_EQ(direct.Result(), "stays where it is");
            EXPECT_EQ(throughReference.Result(), "stays where it is");
            EXPECT_EQ(counted.Result().token, token_);
        }
        EXPECT_EQ(holder.text, "stays where it is");
        EXPECT_EQ(holder.counted.token, token_) << "co_return moved from the member";
        EXPECT_EQ(resumes_, 3);
    }
    EXPECT_EQ(token_.use_count(), 1);
}

// The trap of returning a member is QCoro 0.8's, not the compiler's: its promise takes a non-const lvalue
// through a forwarding reference and moves from it, so a member is returned as a copy. This fails once a
// QCoro that copies is installed, and then the rule can go.
struct QCoroHolder {
    QString text = QStringLiteral("stays where it is");

    QCoro::Task<QString> MemberAsync() { co_return text; }
    QCoro::Task<QString> CopyAsync() { co_return QString(text); }
};

TEST(QCoroReturnTest, MovesFromANonConstMemberButNotFromACopy)
{
    QCoroHolder holder;
    {
        QCoro::Task<QString> copy = holder.CopyAsync();
    }
    EXPECT_EQ(holder.text, QStringLiteral("stays where it is"));
    {
        QCoro::Task<QString> member = holder.MemberAsync();
    }
    EXPECT_TRUE(holder.text.isEmpty()) << "QCoro now copies a co_returned lvalue: the rule can go";
}

} // namespace
