// FormWorkflow: usage, reading, entry pages, printing, the menu and the exit screen.
#include "workflow/FormWorkflow.h"

#include "devices/Strings.h"
#include "runtime/ProgramEnd.h"
#include "workflow/EntryPages.h"
#include "workflow/FormDefinitionLoader.h"
#include "workflow/PrintedForm.h"
#include "workflow/ScreenLayout.h"

namespace workflow {

using devices::StringsEqual;

// Starts at index 1, so the program's own name in argv[0] is left out, and with no arguments the
// tail is empty. The arguments "my" and "form.cfg" give "my form.cfg".
runtime::Text CommandTail(int argc, const char* const* argv) {
  runtime::Text tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

// Only leading blanks are dropped; inner and trailing ones stay part of the name. The tail "  my
// form.cfg" followed by CR becomes "MY FORM.CFG", and a tail of nothing but blanks gives an empty
// argument, which FormWorkflow answers with the usage screen.
runtime::Text CommandArgument(std::string_view commandTail) {
  std::size_t start = 0;
  while (start < commandTail.size() && commandTail[start] == ' ') ++start;
  runtime::Text argument;
  for (std::size_t i = start; i < commandTail.size(); ++i) {
    char c = commandTail[i];
    if (c == '\r' || c == '\0') break;
    argument += runtime::UpperCase(c);
  }
  return argument;
}

namespace {

// Names no next state: EndProgram leaves by throwing, so the return type only lets the call fit
// the switch in FormWorkflow.
WorkflowState UsageScreen(Services& s) {
  s.screen.Beep();
  s.screen.SetColour(kLightRed, kBlack, kBlack);
  s.screen.WriteLine("");
  s.screen.WriteLine("No configuration filename given! Must specify configuration filename on command");
  s.screen.WriteLine("line when invoking Orbi-Quil, example: ORBIQUIL ORBIQUIL.CFG. For installation");
  s.screen.WriteLine("and operation instructions for Orbi-Quil, please read the ORBIQUIL.DOC file.");
  s.screen.WriteLine("");
  s.screen.SetColour(kLightGrey, kBlack, kBlack);
  s.screen.WriteLine("Returning to system . . .");
  s.pause();
  runtime::EndProgram();
}

WorkflowState ReadingScreen(Services& s, const runtime::Text& argument, FormDefinition& definition) {
  s.screen.ClearScreen();
  s.screen.SetColour(kLightGrey, kBlack, kBlack);
  s.screen.WriteLine("Reading configuration file . . .");
  s.pause();
  LoadFormDefinition(argument, s.files, definition);
  // The data is taken whole, or not at all, before anything is printed or appended.
  if (s.batch) s.batch->CheckAll(definition);
  if (s.record) s.record->Check(definition);
  return WorkflowState::EntryPages;
}

// Whether the pass through the print step prints a form just filled in (rather than a carbon copy).
struct NewForm {
  bool pending = false;
};

WorkflowState EntryPages(Services& s, const FormDefinition& definition, FormAnswers& answers, NewForm& form) {
  s.files.CloseFile({kDefinitionFile});
  form.pending = true;
  if (s.batch) {
    // The answers of the next record; after the last one the run ends.
    if (!s.batch->NextAnswers(answers)) return WorkflowState::ExitScreen;
    return WorkflowState::PrintStep;
  }
  if (s.prefill) {
    const FormAnswers start = s.prefill->Read(definition);
    FillEntryPages(definition, answers, s.screen, s.editor, &start);
  } else {
    FillEntryPages(definition, answers, s.screen, s.editor);
  }
  return WorkflowState::PrintStep;
}

WorkflowState PrintStep(Services& s, const FormDefinition& definition, const FormAnswers& answers, NewForm& form) {
  s.screen.ClearScreen();
  s.screen.MoveCursor(kWaitMessageRow, kWaitMessageColumn);
  s.screen.SetColour(kLightRed, kBlack, kBlack);
  s.screen.WriteLine("Please wait while input is sent to printer!");
  s.screen.Flush();
  // A new form is printed --copies times, as that many carbon copies would; a carbon copy once.
  const int copies = form.pending ? s.copies : 1;
  devices::LocalTime printed;
  for (int copy = 1; copy <= copies; ++copy) {
    devices::LocalTime stamp = PrintForm(definition, answers, s.printer, s.clock, s.dateStyle);
    if (copy == 1) printed = stamp;
    // The copy ends here: a job of its own on a spooler, handed over before the menu waits for a
    // key (so that a refusal is reported below the wait message), and a unit of its own on a
    // shared stand-in file, whose lock is released.
    s.printer.EndOfJob();
  }
  // The form has been printed whole: its row in the record, its count in the batch.
  if (form.pending) {
    if (s.record) s.record->Append(definition, answers, printed);
    if (s.batch) s.batch->FormPrinted();
  }
  form.pending = false;
  return WorkflowState::MenuScreen;
}

WorkflowState MenuScreen(Services& s) {
  s.screen.ClearScreen();
  s.screen.MoveCursor(kMenuRow, kMenuColumn);
  s.screen.SetColour(kWhite, kBlack, kBlack);
  // A batch answers the menu itself: the next form.
  runtime::Text choice =
      s.batch ? runtime::Text("N") : s.editor.ReadLine("Generate [C]arbon copy, [N]ew form or [E]xit to DOS? ");
  if (StringsEqual(choice, "")) return WorkflowState::MenuScreen;
  if (StringsEqual(choice, "C") || StringsEqual(choice, "c")) return WorkflowState::PrintStep;
  if (StringsEqual(choice, "N") || StringsEqual(choice, "n")) return WorkflowState::EntryPages;
  if (StringsEqual(choice, "E") || StringsEqual(choice, "e")) return WorkflowState::ExitScreen;
  return WorkflowState::MenuScreen;
}

WorkflowState ExitScreen(Services& s) {
  // The run ends normally: a printer that holds a batch's copies hands them over now.
  if (s.batch) s.batch->AwaitHandOver();
  s.printer.EndOfRun();
  if (s.batch) s.batch->HandedOver();
  s.screen.ClearScreen();
  s.screen.SetColour(kLightGreen, kBlack, kBlack);
  s.screen.WriteLine("Thank you for using Orbi-Quil, the KWIX! Form Generation Utility!");
  s.screen.SetColour(kLightGrey, kBlack, kBlack);
  s.screen.WriteLine("");
  s.screen.WriteLine("Returning to system . . .");
  s.pause();
  runtime::EndProgram();
}

}  // namespace

void FormWorkflow(const runtime::Text& argument, Services& services) {
  FormDefinition definition;
  FormAnswers answers;
  NewForm form;
  WorkflowState state =
      StringsEqual(argument, "") ? WorkflowState::UsageScreen : WorkflowState::ReadingScreen;
  for (;;) {
    switch (state) {
      case WorkflowState::UsageScreen: state = UsageScreen(services); break;
      case WorkflowState::ReadingScreen: state = ReadingScreen(services, argument, definition); break;
      case WorkflowState::EntryPages: state = EntryPages(services, definition, answers, form); break;
      case WorkflowState::PrintStep: state = PrintStep(services, definition, answers, form); break;
      case WorkflowState::MenuScreen: state = MenuScreen(services); break;
      case WorkflowState::ExitScreen: state = ExitScreen(services); break;
    }
  }
}

}  // namespace workflow
