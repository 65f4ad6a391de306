/*
 * Registers engine and game components before running the app, whose result becomes the exit code.
 */
#include "app/app.h"
#include "engine/scene/registry.h"
#include "game/register_components.h"

int main(int argc, char** argv) {
  engine::registerComponents();
  game::registerComponents();
  return app::run(argc, argv);
}
