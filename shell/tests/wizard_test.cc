// The wizard's transitions over scripted dialogs: each step names the
// dialog expected, what the user changes in it, and the button pressed.
#include "shell/wizard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quenwick {
namespace {

// One scripted visit to a dialog. The steps are consumed in order, one per dialog shown, so a
// script spells out the whole path expected through the wizard.
struct step {
  std::string dialog;  // "welcome", "welcome2", "start", "options"
  // Left null when the user changes nothing; play() tests it before the call, since calling an
  // empty std::function throws.
  std::function<void(wizard_settings&)> edit;
  dlg_result button;
};

// Plays the steps in order; a dialog that was not expected, or one shown
// after the script ran out, fails the test.  Like the real dialogs, the
// edits reach the settings only when the button keeps them.
class scripted_dialogs : public wizard_dialogs {
 public:
  explicit scripted_dialogs(std::vector<step> script) : script_(std::move(script)) {}

  // The two forms get different names, so a script can tell a first visit from a return. Here the
  // button that drops edits is exit, while the start and options dialogs use cancel.
  dlg_result show_welcome(wizard_state& state, bool second_form) override {
    return play(second_form ? "welcome2" : "welcome", state, dlg_result::exit);
  }
  dlg_result show_start(wizard_state& state) override {
    return play("start", state, dlg_result::cancel);
  }
  dlg_result show_options(wizard_state& state) override {
    // Copied before play() applies the step's edits, so an entry holds what the dialog opened
    // with, not what the user left in it.
    seen_at_options.push_back(state.settings);
    return play("options", state, dlg_result::cancel);
  }
  // Stands in for the real launch: it only counts the call and turns the collected fragments into
  // the argument list that the tests compare.
  void launch(wizard_state& state) override {
    ++launches;
    EXPECT_TRUE(wizard_arguments(state.fragments, launched));
  }

  std::vector<std::string> shown;
  std::vector<wizard_settings> seen_at_options;
  std::vector<std::string> launched;
  int launches = 0;
  // Index of the next step to play. It stays put when an unexpected dialog appears, and run()
  // compares it with the script's length to find steps that were never reached.
  std::size_t next = 0;
  std::vector<step> script_;

 private:
  // Plays one step against the named dialog. The edits go to a copy, which replaces the state's
  // settings unless the step's button equals dropping; PREVIOUS and more_options therefore keep
  // edits just as OK does. A wrong name is reported but the step is still used up, so later
  // mismatches may follow from the first.
  dlg_result play(const std::string& name, wizard_state& state, dlg_result dropping) {
    shown.push_back(name);
    if (next >= script_.size()) {
      ADD_FAILURE() << "unexpected dialog " << name;
      // Answering with the dropping button leads the wizard out: exit on welcome and cancel on
      // start both quit, and cancel on options goes back to start. A script that is too short thus
      // ends in a failure, not an endless loop.
      return dropping;
    }
    // The index moves on before the message below is built, so the step number it prints counts
    // from one.
    const step& s = script_[next++];
    EXPECT_EQ(s.dialog, name) << "step " << next;
    wizard_settings edited = state.settings;
    if (s.edit) s.edit(edited);
    if (s.button != dropping) state.settings = edited;
    return s.button;
  }
};

// Puts a space after each word, the last one included, which is why the expected strings in the
// tests end in a space.
std::string shown_text(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + " ";
  return out;
}

// An aggregate: the tests give the dialogs and an empty state in braces, and quit falls back to 0.
struct run_result {
  scripted_dialogs dialogs;
  wizard_state state;
  int quit = 0;
};

// Preparing comes first because it fills the paths and clears quit, and run_wizard shows nothing
// while quit is set. The closing check catches a wizard that ended before the script did.
void run(run_result& r) {
  prepare_wizard(r.state, "/tmp/mirror", r.quit);
  run_wizard(r.state, r.dialogs, r.quit);
  EXPECT_EQ(r.dialogs.next, r.dialogs.script_.size()) << "script not played out";
}

auto type_url = [](wizard_settings& s) { s.url_text = "www.example.com"; };

TEST(WizardTest, PreviousFromOptionsLandsOnWelcome) {
  run_result r{scripted_dialogs({{"welcome", type_url, dlg_result::ok},
                                 {"start", nullptr, dlg_result::more_options},
                                 {"options", nullptr, dlg_result::previous},
                                 {"welcome2", nullptr, dlg_result::ok},
                                 {"start", nullptr, dlg_result::ok}}),
               {}};
  // Options leads by PREVIOUS to the second welcome form, not back to start, and the launch
  // follows from the second start dialog.
  run(r);
  EXPECT_EQ(r.dialogs.launches, 1);
  EXPECT_EQ(r.quit, 0);
  // The options dialog closed by PREVIOUS still gave its fragments.
  EXPECT_EQ(shown_text(r.dialogs.launched),
            "quenwick -wp3H3Q www.example.com -O /tmp/mirror,/tmp/mirror ");
}

TEST(WizardTest, SecondFormShowsDerivedValues) {
  run_result r{scripted_dialogs({{"welcome",
                                  [](wizard_settings& s) {
                                    s.url_text = "a.com\r\nb.com";
                                    s.depth = "1500";
                                    s.action = 'g';
                                    s.proxy_host = "p";
                                    s.proxy_port = "8080";
                                  },
                                  dlg_result::ok},
                                 {"start", nullptr, dlg_result::previous},
                                 {"welcome2", nullptr, dlg_result::exit}}),
               {}};
  run(r);
  // The settings were rewritten when the first form was accepted: the line feed became a space
  // after the kept carriage return, and the depth of 1500 was cut to 999. Leaving the second form
  // by exit does not undo this.
  EXPECT_EQ(r.state.settings.url_text, "a.com\r b.com");
  EXPECT_EQ(r.state.settings.depth, "999");
  EXPECT_EQ(r.state.settings.action, 'g');
  EXPECT_EQ(r.state.settings.proxy_host, "p");
  EXPECT_EQ(r.quit, 1);
  EXPECT_EQ(r.dialogs.launches, 0);
}

TEST(WizardTest, OptionsResetOnEveryOpening) {
  // Moves each of these settings away from the value expected at the next opening. The first visit
  // closes with PREVIOUS, so the changes are really stored and only a reset can bring the old
  // values back.
  auto change_all = [](wizard_settings& s) {
    s.use_cache = false;
    s.make_index = false;
    s.abandon_on_timeout = false;
    s.abandon_if_slow = false;
    s.store_choice = 0;
    s.dos_names = true;
  };
  run_result r{scripted_dialogs({{"welcome", type_url, dlg_result::ok},
                                 {"start", nullptr, dlg_result::more_options},
                                 {"options", change_all, dlg_result::previous},
                                 {"welcome2", nullptr, dlg_result::ok},
                                 {"start", nullptr, dlg_result::more_options},
                                 {"options", nullptr, dlg_result::ok}}),
               {}};
  run(r);
  ASSERT_EQ(r.dialogs.seen_at_options.size(), 2u);
  const wizard_settings& second = r.dialogs.seen_at_options[1];
  EXPECT_TRUE(second.use_cache);
  EXPECT_TRUE(second.make_index);
  EXPECT_TRUE(second.abandon_on_timeout);
  EXPECT_TRUE(second.abandon_if_slow);
  EXPECT_EQ(second.store_choice, 1);
  EXPECT_TRUE(second.dos_names) << "DOS Names keeps its last state";
  ASSERT_GE(r.dialogs.launched.size(), 2u);
  // Compared with the -wp3H3Q of a run without DOS names, the L0 is what the kept dos_names adds.
  // OK in the options dialog launches directly, with no further start dialog.
  EXPECT_EQ(r.dialogs.launched[1], "-wL0p3H3Q");
}

TEST(WizardTest, OptionsCancelDropsChanges) {
  auto dos = [](wizard_settings& s) {
    s.dos_names = true;
    s.use_cache = false;
  };
  run_result r{scripted_dialogs({{"welcome", type_url, dlg_result::ok},
                                 {"start", nullptr, dlg_result::more_options},
                                 {"options", dos, dlg_result::cancel},
                                 {"start", nullptr, dlg_result::ok}}),
               {}};
  run(r);
  EXPECT_FALSE(r.state.settings.dos_names);
  ASSERT_GE(r.dialogs.launched.size(), 2u);
  // A cancelled options visit adds no fragments either: the p3H3Q seen after an accepted visit is
  // absent.
  EXPECT_EQ(r.dialogs.launched[1], "-w");
}

// The web options are kept between visits, like the other unmarked boxes
// (the options dialog sets them again at no opening), and Cancel drops a
// visit's changes to them.
TEST(WizardTest, WebOptionsKeptBetweenVisits) {
  struct row {
    const char* name;
    std::function<void(wizard_settings&)> edit;
    dlg_result first_close;  // previous or cancel
    bool keep_alive, compression, skip_check;
    const char* ca_file;
    const char* launched;
  };
  // The path holds a space, so the expected command line has the whole --ca-certificate word in
  // quotes.
  auto all = [](wizard_settings& s) {
    s.keep_alive = true;
    s.compression = true;
    s.skip_certificate_check = true;
    s.ca_certificate = "/etc/ca dir/roots.pem";
  };
  const std::vector<row> rows = {
      {"keep-alive through PREVIOUS", [](wizard_settings& s) { s.keep_alive = true; },
       dlg_result::previous, true, false, false, "",
       "quenwick -wp3H3Q --keep-alive www.example.com -O /tmp/mirror,/tmp/mirror "},
      {"all four through PREVIOUS", all, dlg_result::previous, true, true, true,
       "/etc/ca dir/roots.pem",
       "quenwick -wp3H3Q --keep-alive --compression --no-check-certificate "
       "\"--ca-certificate=/etc/ca dir/roots.pem\" www.example.com -O /tmp/mirror,/tmp/mirror "},
      {"all four dropped by Cancel", all, dlg_result::cancel, false, false, false, "",
       "quenwick -wp3H3Q www.example.com -O /tmp/mirror,/tmp/mirror "},
  };
  for (const row& w : rows) {
    std::vector<step> script = {{"welcome", type_url, dlg_result::ok},
                                {"start", nullptr, dlg_result::more_options},
                                {"options", w.edit, w.first_close}};
    // PREVIOUS passes through the second welcome form before start, while Cancel returns to start
    // at once, so only the first case needs this extra step.
    if (w.first_close == dlg_result::previous) {
      script.push_back({"welcome2", nullptr, dlg_result::ok});
    }
    script.push_back({"start", nullptr, dlg_result::more_options});
    script.push_back({"options", nullptr, dlg_result::ok});
    run_result r{scripted_dialogs(std::move(script)), {}};
    run(r);
    ASSERT_EQ(r.dialogs.seen_at_options.size(), 2u) << w.name;
    // The second opening is the one that matters: it shows what survived the first visit, before
    // any new edit.
    const wizard_settings& second = r.dialogs.seen_at_options[1];
    EXPECT_EQ(second.keep_alive, w.keep_alive) << w.name;
    EXPECT_EQ(second.compression, w.compression) << w.name;
    EXPECT_EQ(second.skip_certificate_check, w.skip_check) << w.name;
    EXPECT_EQ(second.ca_certificate, w.ca_file) << w.name;
    EXPECT_EQ(shown_text(r.dialogs.launched), w.launched) << w.name;
  }
}

TEST(WizardTest, SecondFormKeepsHttpsAddresses) {
  run_result r{scripted_dialogs(
                   {{"welcome",
                     [](wizard_settings& s) { s.url_text = "https://a.example:8443/x\r\nb.com"; },
                     dlg_result::ok},
                    {"start", nullptr, dlg_result::previous},
                    {"welcome2", nullptr, dlg_result::ok},
                    {"start", nullptr, dlg_result::ok}}),
               {}};
  run(r);
  // The address list passes through two accepted welcome forms, and the second pass leaves the
  // already rewritten text alone. Scheme and port survive both.
  EXPECT_EQ(r.state.settings.url_text, "https://a.example:8443/x\r b.com");
  EXPECT_EQ(shown_text(r.dialogs.launched),
            "quenwick -w https://a.example:8443/x\r b.com -O /tmp/mirror,/tmp/mirror ");
}

TEST(WizardTest, QuittingEndsWithoutLaunch) {
  struct row {
    const char* name;
    std::vector<step> script;
  };
  const std::vector<row> rows = {
      {"exit on welcome", {{"welcome", type_url, dlg_result::exit}}},
      {"cancel on start",
       {{"welcome", type_url, dlg_result::ok}, {"start", nullptr, dlg_result::cancel}}},
  };
  for (const row& rw : rows) {
    run_result r{scripted_dialogs(rw.script), {}};
    run(r);
    EXPECT_EQ(r.quit, 1) << rw.name;
    EXPECT_EQ(r.dialogs.launches, 0) << rw.name;
  }
}

TEST(WizardTest, BlankAddressListShowsSecondForm) {
  // A list of nothing but blanks and line ends is not accepted: OK brings up the second form
  // instead of start, without setting quit.
  run_result r{scripted_dialogs(
                   {{"welcome", [](wizard_settings& s) { s.url_text = " \r\n"; }, dlg_result::ok},
                    {"welcome2", type_url, dlg_result::ok},
                    {"start", nullptr, dlg_result::ok}}),
               {}};
  run(r);
  EXPECT_EQ(r.dialogs.launches, 1);
}

TEST(WizardTest, NothingShownOnceQuitIsSet) {
  scripted_dialogs dialogs({});
  wizard_state state;
  int quit = 1;
  // Called directly, not through run(), because prepare_wizard would clear the quit flag this test
  // depends on.
  run_wizard(state, dialogs, quit);
  EXPECT_TRUE(dialogs.shown.empty());
  EXPECT_EQ(dialogs.launches, 0);
}

TEST(WizardTest, PrepareFillsPathsAndClearsQuit) {
  wizard_state state;
  // Action and quit start at values other than the expected ones, so the checks below show that
  // prepare_wizard really sets them.
  state.settings.action = 'g';
  int quit = 1;
  prepare_wizard(state, "/var/tmp/mirror", quit);
  EXPECT_EQ(quit, 0);
  EXPECT_EQ(state.settings.mirror_path, "/var/tmp/mirror");
  EXPECT_EQ(state.settings.log_path, "/var/tmp/mirror");
  EXPECT_EQ(state.settings.action, 'w');
}

}  // namespace
}  // namespace quenwick
