// epubcheck over every book in the folders given, in one Java VM: the books
// the EPUB tests made (tests/epub_test.cc). Each book with an error or a
// warning is printed with its report. Exit status 0 when every book passes,
// 1 when one does not, 2 when there is no book to check.
//
//   java -cp epubcheck.jar tests/interop/CheckBooks.java FOLDER...
import com.adobe.epubcheck.api.EpubCheck;
import java.io.File;
import java.io.PrintWriter;
import java.io.StringWriter;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

public class CheckBooks {
  public static void main(String[] args) {
    List<File> books = new ArrayList<>();
    for (String folder : args) {
      File[] found = new File(folder).listFiles((dir, name) -> name.endsWith(".epub"));
      if (found != null) Collections.addAll(books, found);
    }
    Collections.sort(books);
    if (books.isEmpty()) {
      System.err.println("no books to check in " + String.join(", ", args));
      System.exit(2);
    }
    int failed = 0;
    for (File book : books) {
      StringWriter report = new StringWriter();
      PrintWriter out = new PrintWriter(report);
      // A mask: 1 warnings, 2 errors, 4 fatal errors; 0 when nothing was found.
      int verdict = new EpubCheck(book, out).doValidate();
      out.flush();
      if (verdict != 0) {
        ++failed;
        System.out.println("== " + book.getName());
        for (String line : report.toString().split("\n"))
          if (!line.startsWith("INFO:")) System.out.println(line);
      }
    }
    System.out.println(books.size() + " books checked, " + failed + " with errors or warnings");
    System.exit(failed == 0 ? 0 : 1);
  }
}
