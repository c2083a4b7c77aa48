// Does nothing and returns 0, as main does without a return.
int main(){}
