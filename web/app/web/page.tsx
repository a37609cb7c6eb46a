import { WorkbenchHome } from "@/components/workbench/workbench-home";

export default function WorkbenchHomePage() {
  return <WorkbenchHome />;
}
