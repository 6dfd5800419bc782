// viewtest: a browser for trying pages during development, with test actions and the "local"
// scheme that browses this machine's files.
#include <cstdio>
#include <memory>

#include "platform/engine/engine_app.h"
#include "platform/ui/application.h"
#include "viewtest/file_scheme.h"
#include "viewtest/main_form.h"

int main(int argc, char** argv) {
  using namespace wd;
  ui::Application& app = ui::Application::Instance();
  if (!app.Initialize(&argc, &argv)) {
    std::fprintf(stderr, "viewtest: cannot open the display\n");
    return 1;
  }
  app.SetTitle("viewtest");
  engine::EngineApp engine{engine::EngineSettings{}};
  engine.RegisterLocalScheme(viewtest::kLocalScheme,
                             [] { return std::make_unique<viewtest::TFileScheme>(); });
  app.CreateForm(std::make_unique<viewtest::TMainForm>(engine))->Show();
  app.Run();
  app.DestroyForms();
  return 0;
}
