/*
 * Hands the command line to a temporary ClientApp and exits with Run's result.
 */
#include "app/ClientApp.h"

int main(int argc, char** argv) { return cs::ClientApp().Run(argc, argv); }
