// quenwick: the window shell.  "quenwick --render-dialogs DIR" writes a
// picture of every dialog to DIR instead of running the wizard.
#include <QApplication>
#include <cstring>

#include "shell/render.h"
#include "shell/shell_app.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quenwick"));
  if (argc == 3 && std::strcmp(argv[1], "--render-dialogs") == 0) {
    return quenwick::render_dialogs(argv[2]) ? 0 : 1;
  }
  quenwick::CShellApp shell;
  return shell.init_instance(argc, argv) ? 0 : 1;
}
