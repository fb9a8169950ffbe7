-- Prints the argument table and whether development mode is on: a file that
-- exists only under ../../bin/ is found in development mode alone.
for i = 1, #argv do print(i, argv[i]) end
print("count", #argv)
print("devmode", file.exists("only_in_bin.txt"))
