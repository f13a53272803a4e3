/* An empty function, giving a C source with no includes. */
void start(void) {}
