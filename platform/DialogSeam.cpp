/*
 * Answers each question by one of three routes: from the script, with a log line, when
 * INSTALLER_DIALOG_LOG is set; by calling the presenter directly on the main thread; or by
 * queueing that call with CallAfter while a worker waits. g_lock guards the presenter, the
 * abandoned flag, the script's position and the result a worker waits for. g_wake tells waiting
 * workers that a result is in or that waits were abandoned. The presenter runs with the lock
 * released, so other threads can use these functions while a box is open.
 */
#include "platform/DialogSeam.h"

#include "platform/Utf8.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/thread.h>

namespace dialogs {

namespace {

std::mutex g_lock;
std::condition_variable g_wake;
Presenter* g_presenter = nullptr;
// Read only on the worker route; a call on the main thread still reaches the presenter while this
// is set.
bool g_abandoned = false;
// The scripted answers are taken in order; a new INSTALLER_DIALOG_ANSWERS list starts again
// from its first word.
std::string g_answerList;
size_t g_nextAnswer = 0;

}  // namespace

std::vector<Answer> AnswersOf(Buttons buttons)
{
    switch (buttons) {
    case Buttons::Ok: return {Answer::Ok};
    case Buttons::OkCancel: return {Answer::Ok, Answer::Cancel};
    case Buttons::YesNo: return {Answer::Yes, Answer::No};
    case Buttons::YesNoCancel: return {Answer::Yes, Answer::No, Answer::Cancel};
    }
    return {Answer::Ok};
}

std::string JsonText(const std::string& in)
{
    std::string out = "\"";
    // Unsigned, so bytes of 0x80 and above in UTF-8 text are not taken for control characters and
    // pass through unchanged.
    for (unsigned char c : in) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

namespace {

// The next scripted answer, if it is one of the box's buttons.
Answer ScriptedAnswer(const Box& box)
{
    // The caller holds g_lock, because the remembered list and the position both change here.
    const char* env = std::getenv("INSTALLER_DIALOG_ANSWERS");
    const std::string list = env ? env : "";
    if (list != g_answerList) {
        g_answerList = list;
        g_nextAnswer = 0;
    }
    std::vector<std::string> words;
    if (!list.empty()) {
        std::string all = list, word;
        // The added comma ends the last word too: "yes, no" gives "yes" and "no". An empty list
        // skips this loop, so it gives no words rather than one empty word.
        for (char c : all + ",") {
            if (c == ',') {
                words.push_back(word);
                word.clear();
            } else if (c != ' ') {
                word += c;
            }
        }
    }
    if (g_nextAnswer < words.size()) {
        // The word is used up even when it matches no button. With "yes,ok" a first OK box takes
        // "yes" and answers its default, and the next box takes "ok".
        const std::string word = words[g_nextAnswer++];
        for (Answer a : AnswersOf(box.buttons))
            if (word == AnswerWord(a))
                return a;
    }
    return box.defaultAnswer;
}

Answer LogBox(const char* logPath, const Box& box)
{
    std::lock_guard<std::mutex> guard(g_lock);
    const Answer answer = ScriptedAnswer(box);
    std::string line = "{\"caption\":" + JsonText(ToUtf8(box.caption)) + ",\"text\":" + JsonText(ToUtf8(box.text)) +
                       ",\"buttons\":[";
    bool first = true;
    for (Answer a : AnswersOf(box.buttons)) {
        line += std::string(first ? "" : ",") + "\"" + AnswerWord(a) + "\"";
        first = false;
    }
    line += std::string("],\"answer\":\"") + AnswerWord(answer) + "\"}\n";
    // A log that cannot be opened loses the line but does not change the answer.
    if (FILE* f = std::fopen(logPath, "ab")) {
        std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
    }
    return answer;
}

}  // namespace

Answer LogScriptedAnswer(Buttons buttons, Answer defaultAnswer, const std::function<std::string(Answer)>& line)
{
    const char* logPath = std::getenv("INSTALLER_DIALOG_LOG");
    std::lock_guard<std::mutex> guard(g_lock);
    Box box;
    box.buttons = buttons;
    box.defaultAnswer = defaultAnswer;
    const Answer answer = ScriptedAnswer(box);
    // line() runs with g_lock held, and the mutex is not recursive, so it must not call Ask,
    // ResetAnswers or anything else here that locks.
    const std::string text = line(answer);
    if (logPath && *logPath)
        if (FILE* f = std::fopen(logPath, "ab")) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    return answer;
}

void ResetAnswers()
{
    std::lock_guard<std::mutex> guard(g_lock);
    const char* env = std::getenv("INSTALLER_DIALOG_ANSWERS");
    // Storing the current list keeps ScriptedAnswer from seeing a change; the zeroed position
    // alone makes it start over.
    g_answerList = env ? env : "";
    g_nextAnswer = 0;
}

const char* AnswerWord(Answer answer)
{
    switch (answer) {
    case Answer::Ok: return "ok";
    case Answer::Cancel: return "cancel";
    case Answer::Yes: return "yes";
    case Answer::No: return "no";
    }
    return "ok";
}

void SetPresenter(Presenter* presenter)
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_presenter = presenter;
}

void AbandonWaits()
{
    std::lock_guard<std::mutex> guard(g_lock);
    // Set under the lock, so a worker between testing its condition and going to sleep cannot miss
    // the wake-up.
    g_abandoned = true;
    g_wake.notify_all();
}

void ResumeWaits()
{
    std::lock_guard<std::mutex> guard(g_lock);
    g_abandoned = false;
}

Answer Ask(const Box& box)
{
    if (const char* logPath = std::getenv("INSTALLER_DIALOG_LOG"); logPath && *logPath)
        return LogBox(logPath, box);

    Presenter* presenter = nullptr;
    {
        // The lock covers only the copy of the pointer. Holding it during Present would block
        // every other caller until the user answered, and deadlock a box that asks another
        // question.
        std::lock_guard<std::mutex> guard(g_lock);
        presenter = g_presenter;
    }
    if (!presenter)
        return box.defaultAnswer;
    if (wxThread::IsMain())
        return presenter->Present(box);

    // A worker: the box is shown on the window thread while this thread waits. The state is
    // shared so that an abandoned wait leaves nothing dangling for the window thread.
    struct Pending {
        Box box;
        Answer answer;
        bool done = false;
    };
    // The box is copied because the caller's reference may be gone by the time the queued call
    // runs, if the wait was abandoned.
    auto pending = std::make_shared<Pending>(Pending{box, box.defaultAnswer});
    // The console base of the application object: this library is wxBase only, and the GUI
    // application class is not known here.
    wxAppConsole* const app = wxAppConsole::GetInstance();
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (g_abandoned || !app)
            return box.defaultAnswer;
    }
    app->CallAfter([pending] {
        Presenter* p = nullptr;
        {
            // Looked up again when the call runs, since the presenter may have been removed or the
            // waits abandoned after it was queued.
            std::lock_guard<std::mutex> guard(g_lock);
            p = g_abandoned ? nullptr : g_presenter;
        }
        const Answer answer = p ? p->Present(pending->box) : pending->box.defaultAnswer;
        std::lock_guard<std::mutex> guard(g_lock);
        pending->answer = answer;
        pending->done = true;
        // All workers share one condition variable, so each is woken and tests its own pending
        // result.
        g_wake.notify_all();
    });
    std::unique_lock<std::mutex> lock(g_lock);
    // The condition is tested before sleeping, so an answer or an abandonment that came before
    // this point ends the wait at once.
    g_wake.wait(lock, [&] { return pending->done || g_abandoned; });
    // An abandoned worker returns the default even if its box is still open; an answer given later
    // goes only into the shared state.
    return pending->done ? pending->answer : box.defaultAnswer;
}

void Tell(const wxString& caption, const wxString& text, Icon icon)
{
    Box box;
    box.caption = caption;
    box.text = text;
    box.icon = icon;
    Ask(box);
}

}  // namespace dialogs
