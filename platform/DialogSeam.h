#pragma once
// Every message box and question of the program goes through here, so code below the windows
// can ask too. The windows register a presenter; a call from a worker thread is handed to the
// window thread and the worker waits for the answer.
//
// When the environment variable INSTALLER_DIALOG_LOG names a file no box is shown: each one is
// appended to that file as a JSON line {"caption","text","buttons","answer"}, and the answer is
// the next word of the comma-separated INSTALLER_DIALOG_ANSWERS, or the box's default.
#include <functional>
#include <string>
#include <vector>
#include <wx/string.h>

namespace dialogs {

enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };
enum class Icon { Information, Exclamation, Error, Question };

struct Box {
    wxString caption;
    wxString text;
    Buttons buttons = Buttons::Ok;
    Answer defaultAnswer = Answer::Ok;
    Icon icon = Icon::Information;
    bool centred = false;
};

// Shows boxes on the window thread.
class Presenter {
public:
    virtual ~Presenter() = default;
    virtual Answer Present(const Box& box) = 0;
};

// Registers the windows' presenter (null removes it). Without one, and outside the log mode,
// every box answers its default.
void SetPresenter(Presenter* presenter);

// Shows the box and returns the answer. Callable from any thread.
Answer Ask(const Box& box);

// Convenience: an OK box.
void Tell(const wxString& caption, const wxString& text, Icon icon = Icon::Information);

// Ends every wait of a worker for the window thread with the box's default answer, and makes
// later calls from workers answer at once; used when the program takes its windows down.
void AbandonWaits();

// Undoes AbandonWaits: questions from workers wait for the window thread again. The program
// abandons its waits once, as it ends; tests that run one after another in one process call
// this so each starts as a fresh program would.
void ResumeWaits();

// Starts the scripted answers again from the first word of INSTALLER_DIALOG_ANSWERS, even
// when the list is the same as before; every test fixture that scripts answers calls it, so
// tests that run one after another in one process each get their own answers.
void ResetAnswers();

// The words used in the log mode ("ok", "cancel", "yes", "no").
const char* AnswerWord(Answer answer);

// For the seam's other dialogs (FormSeam.h), under the seam's lock: the next scripted answer
// among these buttons (else the default), and the log line that line() makes from it appended
// to the INSTALLER_DIALOG_LOG file. Boxes and dialogs share one list of answers, in order.
Answer LogScriptedAnswer(Buttons buttons, Answer defaultAnswer, const std::function<std::string(Answer)>& line);
// The answer words of a set of buttons, in order.
std::vector<Answer> AnswersOf(Buttons buttons);
// A JSON string literal of UTF-8 text.
std::string JsonText(const std::string& text);

}  // namespace dialogs
