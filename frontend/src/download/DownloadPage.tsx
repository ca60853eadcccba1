// The download page "Herunterladen": the link and its analysis, the
// options, the summary with the start button and the compact queue.
import { AnalysisSection } from '../analysis/AnalysisSection';
import { DownloadOptions } from './DownloadOptions';
import { CompactQueueCard } from '../queue/QueueCards';
import { SummaryCard } from './SummaryCard';
import './download.css';

export function DownloadPage() {
  return (
    <section className="page page-download">
      <h1 className="page-title">Herunterladen</h1>
      <AnalysisSection />
      <div className="download-columns">
        <DownloadOptions />
        <div className="download-side">
          <SummaryCard />
          <CompactQueueCard />
        </div>
      </div>
    </section>
  );
}
