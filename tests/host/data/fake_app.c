/* Stand-in for the application's executable: only its version resource
   matters. */
int main(void) { return 0; }
