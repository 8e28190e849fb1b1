// Runs EPUBCheck over every EPUB named on the command line in one Java
// process (one start of the virtual machine for all of them) and exits with
// 1 when any of them has an error or a warning.
import com.adobe.epubcheck.api.EpubCheck;
import com.adobe.epubcheck.util.DefaultReportImpl;
import java.io.File;

public class CheckEpubs {
  public static void main(String[] args) {
    int failed = 0;
    for (String path : args) {
      DefaultReportImpl report = new DefaultReportImpl(path);
      new EpubCheck(new File(path), report).validate();
      int problems =
          report.getFatalErrorCount() + report.getErrorCount() + report.getWarningCount();
      System.out.println((problems == 0 ? "clean " : "PROBLEMS " + problems + " ") + path);
      if (problems != 0) failed++;
    }
    System.exit(failed == 0 ? 0 : 1);
  }
}
